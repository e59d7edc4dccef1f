# The function the frame-drawing program copies into RAM and calls there, where the interpreter
# runs it: counts its calls in fx_interp_count and returns the new count.
    .set noreorder
    .text

    .globl fx_ram_func
    .type fx_ram_func, @function
fx_ram_func:
    lui     $t0, %hi(fx_interp_count)
    lw      $v0, %lo(fx_interp_count)($t0)
    nop
    addiu   $v0, $v0, 1
    jr      $ra
    sw      $v0, %lo(fx_interp_count)($t0)
    .size fx_ram_func, .-fx_ram_func
    .globl fx_ram_func_end
fx_ram_func_end:
