/* The scene's built-in images: the binary resource bundle that rcc made of them, taken in whole. */
__asm__(".section .rodata\n"
        ".balign 16\n"
        ".globl tarn3d_textures_bundle\n"
        ".hidden tarn3d_textures_bundle\n"
        ".type tarn3d_textures_bundle, @object\n"
        "tarn3d_textures_bundle:\n"
        ".incbin \"" KRX_TARN3D_TEXTURES_BUNDLE "\"\n"
        ".size tarn3d_textures_bundle, . - tarn3d_textures_bundle\n"
        ".previous\n");
