#!/usr/bin/env python3
"""tools/random_script.py SEED OUT: writes OUT, a random script that compiles and ends.

Routines with value and var parameters, locals, Integer, Double, Extended, String, Boolean and
Cardinal variables, dynamic arrays of Integer and of records; if, while, repeat, for, case and
try/except; integer, float and string expressions, and conditions whose operands are computed into
temporaries. Loops are bounded by counters of their own, so every script ends; a float overflow
ends it with a Math error, which is fine. The main block prints the globals after every round.
tools/stepdiff runs such scripts as brnRuntime runs them and stepped, and compares.
"""
import random
import sys

seed = int(sys.argv[1])
out = sys.argv[2]
R = random.Random(seed)
L = []
L.append("type TRec = record f, g: Integer; h: Double; end;")
L.append("var gi1, gi2, gi3: Integer; gd1, gd2: Double; ge: Extended; gs: String; gb: Boolean;")
L.append("    ga: array of Integer; gr: array of TRec; gc: Cardinal;")
class Scope:
    def __init__(s, ints, dbls, strs, arrs, recs, callable, procs):
        s.ints, s.dbls, s.strs, s.arrs, s.recs, s.callable, s.procs = ints, dbls, strs, arrs, recs, callable, procs
def idx(sc, arr):
    return f"(({iexpr(sc,1)}) and 7)"
def ileaf(sc):
    r = R.random()
    if r < 0.5: return R.choice(sc.ints)
    if r < 0.65 and sc.arrs: a = R.choice(sc.arrs); return f"{a}[{idx(sc,a)}]"
    if r < 0.8 and sc.recs: a = R.choice(sc.recs); return f"{a}[{idx(sc,a)}].{R.choice(['f','g'])}"
    if r < 0.85: return f"Length({R.choice(sc.strs)})"
    return str(R.randint(-9, 99))
def iexpr(sc, depth):
    if depth <= 0 or R.random() < 0.3: return ileaf(sc)
    r = R.random()
    if r < 0.5:
        return f"({iexpr(sc, depth-1)} {R.choice(['+','-','*','xor','and','or'])} {iexpr(sc, depth-1)})"
    if r < 0.62:
        return f"({iexpr(sc, depth-1)} {R.choice(['div','mod'])} {R.choice([3,7,-5,2,11])})"
    if r < 0.66:
        return f"({iexpr(sc, depth-1)} {R.choice(['shl','shr'])} {R.randint(0,5)})"
    if r < 0.8 and sc.callable:
        f = R.choice(sc.callable)
        return f"{f}({iexpr(sc, depth-1)}, {iexpr(sc, depth-1)}, {dexpr(sc, depth-1)})"
    if r < 0.88: return f"Trunc({dexpr(sc, depth-1)})"
    return f"(-{iexpr(sc, depth-1)})"
def dleaf(sc):
    r = R.random()
    if r < 0.5: return R.choice(sc.dbls)
    if r < 0.6 and sc.recs: a = R.choice(sc.recs); return f"{a}[{idx(sc,a)}].h"
    if r < 0.75: return R.choice(sc.ints)
    return R.choice(['0.5', '1.25', '2.0', '3.0', '-1.5', '10.0'])
def dexpr(sc, depth):
    if depth <= 0 or R.random() < 0.3: return dleaf(sc)
    op = R.choice(['+', '-', '+', '*', '/'])
    if op == '/': return f"({dexpr(sc, depth-1)} / {R.choice(['2.0','4.0','0.5','3.0'])})"
    return f"({dexpr(sc, depth-1)} {op} {dexpr(sc, depth-1)})"
def sexpr(sc, depth):
    r = R.random()
    if depth <= 0 or r < 0.3: return R.choice(sc.strs + ["'ab'", "'x'", "''"])
    if r < 0.6: return f"({sexpr(sc, depth-1)} + {sexpr(sc, depth-1)})"
    if r < 0.8: return f"IntToStr({iexpr(sc, depth-1)})"
    return f"Copy({sexpr(sc, depth-1)}, {R.randint(1,3)}, {R.randint(0,4)})"
def cond(sc, depth):
    r = R.random()
    if depth > 0 and r < 0.25:
        return f"({cond(sc, depth-1)}) {R.choice(['and','or','xor'])} ({cond(sc, depth-1)})"
    if depth > 0 and r < 0.3: return f"not ({cond(sc, depth-1)})"
    cmp = R.choice(['<', '<=', '=', '<>', '>', '>='])
    if r < 0.36: return f"{sexpr(sc,1)} {R.choice(['=','<>','<'])} {sexpr(sc,1)}"
    if r < 0.4: return "gb"
    if R.random() < 0.7: return f"{iexpr(sc, 2)} {cmp} {iexpr(sc, 2)}"
    return f"(0.0 + {dexpr(sc, 2)}) {cmp} {dexpr(sc, 2)}"
def assign(sc, p):
    r = R.random()
    if r < 0.4: return [f"{p}{R.choice(sc.ints)} := {iexpr(sc, 3)};"]
    if r < 0.55: return [f"{p}{R.choice(sc.dbls)} := {dexpr(sc, 3)};"]
    if r < 0.62: return [f"{p}{R.choice(sc.strs)} := Copy({sexpr(sc, 2)}, 1, 40);"]  # bounded growth
    if r < 0.7 and sc.arrs: a = R.choice(sc.arrs); return [f"{p}{a}[{idx(sc,a)}] := {iexpr(sc, 2)};"]
    if r < 0.8 and sc.recs:
        a = R.choice(sc.recs); fld = R.choice(['f','g','h'])
        e = dexpr(sc, 2) if fld == 'h' else iexpr(sc, 2)
        return [f"{p}{a}[{idx(sc,a)}].{fld} := {e};"]
    if r < 0.85: return [f"{p}gb := {cond(sc, 1)};"]
    if r < 0.9: return [f"{p}ge := ge * 0.5 + {dexpr(sc, 2)};"]
    if sc.procs:
        return [f"{p}{R.choice(sc.procs)}({R.choice(sc.ints)}, {R.choice(sc.dbls)});"]
    return [f"{p}gc := gc + {R.randint(0,9)};"]
def stmt(sc, depth, ind):
    p = '  ' * ind
    r = R.random()
    if depth <= 0 or r < 0.45: return assign(sc, p)
    if r < 0.62:
        s = [f"{p}if {cond(sc, 2)} then", f"{p}begin"] + block(sc, depth-1, ind+1) + [f"{p}end"]
        if R.random() < 0.5: s += [f"{p}else", f"{p}begin"] + block(sc, depth-1, ind+1) + [f"{p}end"]
        s[-1] += ';'
        return s
    if r < 0.72:
        c = 'c%d' % depth
        return [f"{p}{c} := 0;", f"{p}while ({c} < {R.randint(1,6)}) and ({cond(sc, 1)}) do", f"{p}begin"] + block(sc, depth-1, ind+1) + [f"{p}  {c} := {c} + 1;", f"{p}end;"]
    if r < 0.8:
        c = 'c%d' % depth
        return [f"{p}{c} := 0;", f"{p}repeat"] + block(sc, depth-1, ind+1) + [f"{p}  {c} := {c} + 1;", f"{p}until ({c} >= {R.randint(1,5)}) or ({cond(sc, 1)});"]
    if r < 0.88:
        k = 'k%d' % depth
        return [f"{p}for {k} := {R.randint(-2,2)} to {R.randint(0,5)} do", f"{p}begin"] + block(sc, depth-1, ind+1) + [f"{p}end;"]
    if r < 0.95:
        s = [f"{p}case ({iexpr(sc, 1)}) and 3 of"]
        for v in range(3): s += [f"{p}  {v}: begin"] + block(sc, depth-1, ind+2) + [f"{p}  end;"]
        s += [f"{p}else", f"{p}  begin"] + block(sc, depth-1, ind+2) + [f"{p}  end;", f"{p}end;"]
        return s
    return [f"{p}try"] + block(sc, depth-1, ind+1) + [f"{p}except", f"{p}  gi3 := gi3 + 1;", f"{p}end;"]
def block(sc, depth, ind):
    out = []
    for _ in range(R.randint(1, 3)): out += stmt(sc, depth, ind)
    return out
funcs, procs = [], []
for n in range(R.randint(2, 5)):
    if R.random() < 0.3:
        name = f"P{n}"
        sc = Scope(['v', 'x', 'gi1', 'gi2'], ['w', 'gd1'], ['gs'], ['ga'], ['gr'], list(funcs), [])
        L.append(f"procedure {name}(var v: Integer; var w: Double);")
        L.append("var x, c0, c1, c2, c3, k0, k1, k2, k3: Integer;")
        L.append("begin")
        L.append("  x := v;")
        L += block(sc, 3, 1)
        L.append("end;")
        procs.append(name)
        continue
    name = f"F{n}"
    sc = Scope(['a', 'b', 'x', 'y', 'gi1', 'gi2'], ['d', 'e', 'gd1'], ['s', 'gs'], ['la', 'ga'], ['gr'], list(funcs), list(procs))
    L.append(f"function {name}(a, b: Integer; d: Double): Integer;")
    L.append("var x, y, c0, c1, c2, c3, k0, k1, k2, k3: Integer; e: Double; s: String; la: array of Integer;")
    L.append("begin")
    L.append("  x := a; y := b; e := d; s := IntToStr(a); SetLength(la, 8);")
    L += block(sc, 3, 1)
    L.append(f"  Result := {iexpr(sc, 2)};")
    L.append("end;")
    funcs.append(name)
L.append("var i, c0, c1, c2, c3, k0, k1, k2, k3: Integer;")
L.append("begin")
L.append("  gi1 := 3; gi2 := -7; gi3 := 11; gd1 := 1.5; gd2 := -0.25; ge := 2; gs := 'q'; SetLength(ga, 8); SetLength(gr, 8);")
sc = Scope(['gi1', 'gi2', 'gi3'], ['gd1', 'gd2'], ['gs'], ['ga'], ['gr'], funcs, procs)
L.append(f"  for i := 0 to {R.randint(3, 12)} do")
L.append("  begin")
L += block(sc, 3, 2)
L.append("    Print(IntToStr(gi1) + ' ' + IntToStr(gi2) + ' ' + IntToStr(gi3) + ' ' + FloatToStr(gd1) + ' ' + FloatToStr(gd2) + ' ' + FloatToStr(ge) + ' ' + gs + ' ' + IntToStr(ga[3]) + ' ' + IntToStr(gr[5].f) + ' ' + FloatToStr(gr[2].h) + ' ' + IntToStr(gc));")
L.append("  end;")
L.append("end.")
open(out, 'w').write('\n'.join(L) + '\n')
