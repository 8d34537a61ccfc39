{ A case statement as the heart of a small interpreter: 3,000,000 steps of a six-way case. }
{$mode objfpc}
program bench_case_dispatch;
var i, a, b: Integer;
begin
  a := 0;
  b := 0;
  for i := 1 to 3000000 do
    case i mod 6 of
      0: a := a + i;
      1: a := a - 3;
      2: a := a xor i;
      3: b := b + 1;
      4: a := a and $FFFFF;
    else
      b := b + (a and 3);
    end;
  WriteLn(a, ' ', b);
end.
