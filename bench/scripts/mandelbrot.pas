{ Floating point: escape times of a 240 x 160 grid over the Mandelbrot set, at most 200 steps. }
{$mode objfpc}{$minfpconstprec 64}
program bench_mandelbrot;
var x, y, steps, total: Integer; cr, ci, zr, zi, t: Double;
begin
  total := 0;
  for y := 0 to 159 do
    for x := 0 to 239 do
    begin
      cr := x / 80.0 - 2.0;
      ci := y / 80.0 - 1.0;
      zr := 0.0;
      zi := 0.0;
      steps := 0;
      while (steps < 200) and (zr * zr + zi * zi <= 4.0) do
      begin
        t := zr * zr - zi * zi + cr;
        zi := 2.0 * zr * zi + ci;
        zr := t;
        steps := steps + 1;
      end;
      total := total + steps;
    end;
  WriteLn(total);
end.
