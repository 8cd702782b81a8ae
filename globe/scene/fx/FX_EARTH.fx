# The earth: day and night images mixed by the light, with specular water.
technique medium earth.vert earth.frag
parameter light_dir float4 semantic=LightDir default=0.75,0.75,-1,0
parameter DayTexture texture
parameter NightTexture texture
parameter SpecTexture texture
parameter NormTexture texture
parameter view_point float3 semantic=ViewPoint
parameter world_matrix float4x4 semantic=World
parameter world_view_proj_matrix float4x4 semantic=WorldViewProjection
parameter specular_bias float4 default=0.25,0.25,0.25,0
parameter specular_color float4 default=0.75,0.75,0.75,0
parameter specular_power float default=16
