{ Calls with var parameters: 2,000,000 calls that update two variables. }
{$mode objfpc}
program bench_var_params;
var i, total, count: Integer;

procedure Accumulate(var Total, Count: Integer; Value: Integer);
begin
  Total := Total + Value;
  Count := Count + 1;
end;

begin
  total := 0;
  count := 0;
  for i := 1 to 2000000 do
    Accumulate(total, count, i and 15);
  WriteLn(total, ' ', count);
end.
