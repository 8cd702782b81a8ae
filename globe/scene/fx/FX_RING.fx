# Rings around sites: one colour through the world-view-projection matrix.
technique solid_shader ring.vert ring.frag
state cull none
parameter world_view_proj_matrix float4x4 semantic=WorldViewProjection
parameter diffuse_color float4 semantic=Diffuse default=1,0,0,0
