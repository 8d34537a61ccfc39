{ Sieve of Eratosthenes over a dynamic array of Boolean: the primes below 1,000,000, five times. }
{$mode objfpc}
program bench_sieve;
var flags: array of Boolean; i, k, count, round: Integer;
begin
  SetLength(flags, 1000001);
  count := 0;
  for round := 1 to 5 do
  begin
    count := 0;
    for i := 2 to 1000000 do
      flags[i] := True;
    for i := 2 to 1000000 do
      if flags[i] then
      begin
        count := count + 1;
        k := i + i;
        while k <= 1000000 do
        begin
          flags[k] := False;
          k := k + i;
        end;
      end;
  end;
  WriteLn(count);
end.
