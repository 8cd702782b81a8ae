# Links: a lit tube moved out along its normals.
technique link_shader link.vert link.frag
state cull none
parameter view_point float4 semantic=ViewPoint
parameter world_matrix float4x4 semantic=World
parameter world_view_proj_matrix float4x4 semantic=WorldViewProjection
parameter offset_scale float default=0.015625
parameter ambient_level float default=0.2
parameter diffuse_color float4 semantic=Diffuse default=0,1,0,0
parameter specular_color float4 default=1,1,1,0
parameter specular_power float default=4
parameter light_dir float4 semantic=LightDir default=0.5144958,0.5144958,-0.6859943,0
