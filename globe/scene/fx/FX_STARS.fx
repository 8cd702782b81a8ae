# The star band: the band's texture through the view-projection matrix, behind everything.
technique main stars.vert stars.frag
state depth_write off
parameter view_proj_matrix float4x4 semantic=ViewProjection
parameter surface texture @string:resourcename=r:TEX_STARS_2500
