// The runtime class importer over compiled scripts: binding failures and their load errors,
// virtual methods and constructors by slot, the published-property registry per kind, nil and
// freed objects.
#include <gtest/gtest.h>

#include <string>

#include "engine/compiler/uPSCompiler.h"
#include "engine/runtime/class_importer.h"

namespace brn {
namespace {

// TShape <- TSquare: Area is virtual (TSquare overrides it), Sides is published only.
class TShape : public TObject {
 public:
  // Both classes expose their TClass through a static function, and ClassType returns the same
  // object, so the class reached from an instance and the class handed to the importer are one and
  // the same.
  static const TClass& StaticClass();
  const TClass& ClassType() const override { return StaticClass(); }
  // Starts at 2, so a square from Create has area 4. One from Make has Size 3 and area 9, which
  // lets a test tell the two ways of construction apart.
  std::int32_t Size = 2;
  // Backs both OrdProp and SetProp, so writing one changes what the other reads.
  std::int64_t Ord = 0;
  long double Real = 0;
  ScriptString Text;
  WideString Wide;
};

class TSquare final : public TShape {
 public:
  static const TClass& StaticClass();
  const TClass& ClassType() const override { return StaticClass(); }
};

// The class table and the importer both receive the address of this object, and that is how the
// name Area finds its slot. It has to stay one named object that outlives both.
const NativeRoutine kShapeArea = [](NativeCall& call) {
  call.Result(std::int32_t{-1});
  return true;
};
const NativeRoutine kSquareArea = [](NativeCall& call) {
  // ObjectOf turns the handle in Self into the object. The cast holds because this entry is placed
  // only in the table of TSquare, which derives from TShape.
  const auto& self = static_cast<TShape&>(*call.Exec().ObjectOf(call.Self));
  call.Result(self.Size * self.Size);
  return true;
};
const NativeRoutine kNotInTable = [](NativeCall&) { return true; };
// A virtual constructor: the table of the class being constructed picks the entry.
const TPSConstructor kShapeMake = [](const TClass& cls, NativeCall&) { return cls.Create(); };
// Creates through cls and then raises Size from 2 to 3. That 3 is the trace showing that this
// entry ran and not kShapeMake.
const TPSConstructor kSquareMake = [](const TClass& cls, NativeCall&) {
  TObject* object = cls.Create();
  static_cast<TShape*>(object)->Size = 3;
  return object;
};

const TClass& TShape::StaticClass() {
  // Built once, on first use, and not deleted, so the references handed out stay valid for the
  // rest of the process.
  static TClass* cls = [] {
    auto* c = new TClass("TShape", &TObject::StaticClass(), [] { return new TShape; });
    // The order of these two calls fixes the slot numbers, Area 0 and Make 1. TSquare overrides by
    // number, so a new virtual entry belongs behind them.
    c->AddVirtual(&kShapeArea);
    c->AddVirtual(&kShapeMake);
    auto ord = [](TObject& o) -> std::int64_t& { return static_cast<TShape&>(o).Ord; };
    for (const char* name : {"OrdProp", "SetProp"}) {
      TPropInfo p;
      p.Name = name;
      // The accessors are the same for both kinds. A set travels as a bit mask in the ordinal
      // value, with element n as bit n.
      p.Kind = std::string(name) == "SetProp" ? TPropKind::Set : TPropKind::Ordinal;
      p.GetOrd = [ord](TObject& o) { return ord(o); };
      p.SetOrd = [ord](TObject& o, std::int64_t v) { ord(o) = v; };
      c->Publish(std::move(p));
    }
    TPropInfo real;
    real.Name = "RealProp";
    real.Kind = TPropKind::Float;
    real.GetFloat = [](TObject& o) { return static_cast<TShape&>(o).Real; };
    real.SetFloat = [](TObject& o, long double v) { static_cast<TShape&>(o).Real = v; };
    c->Publish(std::move(real));
    TPropInfo text;
    text.Name = "TextProp";
    text.Kind = TPropKind::String;
    text.GetStr = [](TObject& o) { return static_cast<TShape&>(o).Text; };
    text.SetStr = [](TObject& o, const ScriptString& v) { static_cast<TShape&>(o).Text = v; };
    c->Publish(std::move(text));
    TPropInfo wide;
    wide.Name = "WideProp";
    wide.Kind = TPropKind::WideString;
    wide.GetWide = [](TObject& o) { return static_cast<TShape&>(o).Wide; };
    wide.SetWide = [](TObject& o, const WideString& v) { static_cast<TShape&>(o).Wide = v; };
    c->Publish(std::move(wide));
    return c;
  }();
  return *cls;
}

const TClass& TSquare::StaticClass() {
  static TClass* cls = [] {
    // Asking for the parent class here builds TShape first, so slots 0 and 1 exist before Override
    // replaces them.
    auto* c = new TClass("TSquare", &TShape::StaticClass(), [] { return new TSquare; });
    c->Override(0, &kSquareArea);
    c->Override(1, &kSquareMake);
    return c;
  }();
  return *cls;
}

// TShape is described twice, to the compiler in OnUses and to the runtime through the importer. A
// member known only to the compiler, such as Unbound or BadProp, compiles but has nothing to bind
// to when the code is loaded.
class ClassImporter : public ::testing::Test {
 protected:
  // Compiles `body` against TShape and TSquare and loads it with the importer.
  bool Load(const std::string& vars, const std::string& body) {
    TPSPascalCompiler c;
    c.OnUses = [](TPSPascalCompiler& x, const std::string&) {
      x.AddClassN("", "TObject")->RegisterMethod("procedure Free;");
      TPSCompileTimeClass* shape = x.AddClassN("TObject", "TShape");
      shape->RegisterMethod("constructor Create;");
      shape->RegisterMethod("constructor Make;");
      shape->RegisterMethod("function Area: Integer;");
      shape->RegisterMethod("procedure Unbound;");
      shape->RegisterMethod("procedure NotVirtual;");
      shape->RegisterMethod("procedure NilCode;");
      shape->RegisterProperty("Size", "Integer", TPSClassItem::iptRW);
      // Ten elements put e9 at bit 9, beyond the first byte, so a set cut down to one byte would
      // be noticed.
      x.AddTypeS("TSmallEnum", "(e0, e1, e2, e3, e4, e5, e6, e7, e8, e9)");
      x.AddTypeS("TSmallSet", "set of TSmallEnum");
      for (const char* p : {"OrdProp Integer", "SetProp TSmallSet", "RealProp Double", "TextProp String",
                            "WideProp WideString", "BadProp Integer"}) {
        // Splits at the blank: "SetProp TSmallSet" gives the name SetProp and the type TSmallSet.
        const std::string s = p;
        shape->RegisterProperty(s.substr(0, s.find(' ')), s.substr(s.find(' ') + 1), TPSClassItem::iptRW);
      }
      x.AddClassN("TShape", "TSquare");
      // Declared to the compiler only. AddClass is not called for it, so a script that constructs
      // it compiles and then fails to load.
      x.AddClassN("TObject", "TCircle")->RegisterMethod("constructor Create;");
      x.AddDelphiFunction("procedure Keep(I: Int64);");
      x.AddDelphiFunction("procedure KeepText(S: String);");
      return true;
    };
    // The text in vars follows the keyword directly, so it must hold at least one declaration with
    // its semicolon, as in "s: TShape;".
    const std::string source = "var " + vars + "\nbegin\n" + body + "\nend.";
    if (!c.Compile(source)) {
      std::string messages;
      for (std::size_t i = 0; i < c.MsgCount(); ++i) messages += c.Msg(i)->FullText() + "\n";
      // Recorded as a failure besides returning false, because a test that expects Load to fail
      // would otherwise pass on a script that does not even compile.
      ADD_FAILURE() << source << "\n" << messages;
      return false;
    }
    std::string code;
    EXPECT_TRUE(c.GetOutput(code));
    TPSRuntimeClass& object = importer.AddClass(TObject::StaticClass());
    object.RegisterMethod(
        [](NativeCall& call) {
          // The script variable keeps its handle after this. The freed-object cases depend on a
          // later use of that handle being refused.
          delete call.Exec().ObjectOf(call.Self);
          return true;
        },
        "Free");
    TPSRuntimeClass& shape = importer.AddClass(TShape::StaticClass());
    // Receives the class named in the script, so TSquare.Create comes through this routine too and
    // still makes a TSquare.
    shape.RegisterConstructor([](const TClass& cls, NativeCall&) { return cls.Create(); }, "Create");
    shape.RegisterVirtualMethod(&kShapeArea, "Area");
    shape.RegisterVirtualConstructor(&kShapeMake, "Make");
    shape.RegisterVirtualMethod(&kNotInTable, "NotVirtual");
    shape.RegisterMethod(nullptr, "NilCode");
    shape.RegisterPropertyHelper(
        [](NativeCall& call) {
          call.Result(static_cast<TShape&>(*call.Exec().ObjectOf(call.Self)).Size);
          return true;
        },
        nullptr, "Size");
    importer.AddClass(TSquare::StaticClass());
    // The importer and the natives have to be registered before LoadCompiled, because names are
    // bound during the load and a missing one fails there, not at the first call.
    RegisterClassImporterWith(exec, importer);
    RegisterNativeCall(exec, "KEEP", [this](NativeCall& call) {
      kept.push_back(std::to_string(call.Param<std::int64_t>(0)));
      return true;
    });
    RegisterNativeCall(exec, "KEEPTEXT", [this](NativeCall& call) {
      kept.push_back(call.Param<ScriptString>(0).str());
      return true;
    });
    return exec.LoadCompiled(code);
  }

  // Declared before exec and therefore destroyed after it, since Load registers this importer with
  // exec.
  TPSRuntimeClassImporter importer;
  TPSExec exec;
  std::vector<std::string> kept;
};

TEST_F(ClassImporter, BindingFailuresNameTheMember) {
  using namespace std::string_literals;
  struct Case {
    const char* body;
    // A std::string and not a char pointer, because the last expected text contains a zero byte.
    // The s suffix on that literal keeps what stands behind the zero.
    std::string param;
  };
  const Case cases[] = {
      {"s.Unbound;", "UNBOUND"},                   // not registered, nothing published
      {"s.NotVirtual;", "NOTVIRTUAL"},             // the code is in no slot of the table
      {"s.NilCode;", "NILCODE"},                   // registered without code
      {"s.Size := 1;", "SIZE"},                    // only a read helper
      {"Keep(s.BadProp);", "BADPROP"},             // declared, neither helper nor published
      {"c := TCircle.Create;", "class:TCIRCLE|CREATE|\0\1"s},  // class not imported: the whole text
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    exec.Clear();
    EXPECT_FALSE(Load("s: TShape; c: TCircle;", c.body));
    EXPECT_EQ(exec.ErrorCode(), erCannotImport);
    EXPECT_EQ(exec.ErrorParam(), c.param);
  }
}

// The variable is declared as TShape throughout, so only the object or the class named can select
// the entry. Area gives -1 for the shape and 2 * 2 = 4 for the created square. Make leaves Size at
// 2 for TShape and sets 3 for TSquare, hence 2 and 9.
TEST_F(ClassImporter, VirtualSlotsComeFromTheObjectsOwnClass) {
  ASSERT_TRUE(Load("s: TShape;", "s := TShape.Create; Keep(s.Area); s.Free;\n"
                                  "s := TSquare.Create; Keep(s.Area); Keep(s.Size); s.Free;\n"
                                  "s := TShape.Make; Keep(s.Size); s := TSquare.Make; Keep(s.Area);"))
      << exec.ErrorText();
  ASSERT_TRUE(exec.RunMain()) << exec.ErrorText();
  EXPECT_EQ(kept, (std::vector<std::string>{"-1", "4", "2", "2", "9"}));
}

// The set [e1, e9] is 2 + 512 = 514 and lands in the field that held -5, so OrdProp reads 514
// afterwards. That Keep runs only if the set also reads back equal, so a broken round trip
// shortens the list.
TEST_F(ClassImporter, PublishedPropertiesByKind) {
  ASSERT_TRUE(Load("s: TShape; st: TSmallSet;",
                   "s := TShape.Create;\n"
                   "s.OrdProp := -5; Keep(s.OrdProp);\n"
                   "s.SetProp := [e1, e9]; st := s.SetProp; if st = [e1, e9] then Keep(s.OrdProp);\n"
                   "s.RealProp := 2.5; KeepText(FloatToStr(s.RealProp));\n"
                   "s.TextProp := 'narrow'; KeepText(s.TextProp);\n"
                   "s.WideProp := 'wide'; KeepText(s.WideProp);\n"
                   "s.Free;"))
      << exec.ErrorText();
  ASSERT_TRUE(exec.RunMain()) << exec.ErrorText();
  EXPECT_EQ(kept, (std::vector<std::string>{"-5", "514", "2.500000000000", "narrow", "wide"}));
}

// The helpers registered in Load take a live object for granted, so the check has to come before
// them. Under nil, a property read reports erCouldNotCallProc but a virtual call
// erNullPointerException; a freed object gives erNullPointerException for both. The failed cast to
// TSquare is erCustomError.
TEST_F(ClassImporter, NilAndFreedObjectsFailBeforeNativeCode) {
  struct Case {
    const char* body;
    TKVException code;
  };
  const Case cases[] = {
      {"s := nil; Keep(s.Size);", erCouldNotCallProc},
      {"s := nil; Keep(s.OrdProp);", erCouldNotCallProc},
      {"s := nil; Keep(s.Area);", erNullPointerException},
      {"s := TShape.Create; s.Free; Keep(s.Size);", erNullPointerException},
      {"s := TShape.Create; s.Free; Keep(s.Area);", erNullPointerException},
      {"s := TShape.Create; q := s as TSquare;", erCustomError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    exec.Clear();
    // The fixture lives across all cases of the loop, so the log is emptied here; an empty log
    // afterwards shows that Keep was not reached.
    kept.clear();
    ASSERT_TRUE(Load("s: TShape; q: TSquare;", c.body)) << exec.ErrorText();
    EXPECT_FALSE(exec.RunMain());
    EXPECT_EQ(exec.ErrorCode(), c.code);
    EXPECT_TRUE(kept.empty());
  }
}

}  // namespace
}  // namespace brn
