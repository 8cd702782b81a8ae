# Site models: lit per vertex, tinted when selected.
technique main krx3d.vert krx3d.frag
state cull none
parameter world_matrix float4x4 semantic=World
parameter world_view_proj_matrix float4x4 semantic=WorldViewProjection
parameter light_dir float4 semantic=LightDir default=0.5144958,0.5144958,-0.6859943,0
parameter diffuse_color float4 semantic=Diffuse default=1,1,1,1
parameter ambient_saturation float default=0.2
parameter selection_color float4 default=-0.25,-0.25,0.75,0
parameter selected bool semantic=Selected
