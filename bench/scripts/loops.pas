{ Nested integer loops with arithmetic and a condition: 3,000 x 1,000 iterations. }
{$mode objfpc}
program bench_loops;
var i, j, sum: Integer;
begin
  sum := 0;
  for i := 1 to 3000 do
    for j := 1 to 1000 do
      if (i xor j) and 1 = 0 then
        sum := sum + i mod 7
      else
        sum := sum - j div 3;
  WriteLn(sum);
end.
