{ Recursive calls: fib(27). }
{$mode objfpc}
program bench_fib;

function Fib(N: Integer): Integer;
begin
  if N < 2 then
    Result := N
  else
    Result := Fib(N - 1) + Fib(N - 2);
end;

begin
  WriteLn(Fib(27));
end.
