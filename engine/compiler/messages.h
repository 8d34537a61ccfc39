/*
 * Expands messages.def into three code enumerations and gives errors, hints and warnings a common
 * base that holds module, parameter and position. A message is built from a module name, a code
 * and a parameter; its position is set afterwards, and its text is put together only when asked
 * for, through the virtual KindWord and ShortText. The registration texts at the end are templates
 * for the same formatter, but they end up in an exception instead of a message object.
 */
#pragma once
// Compiler messages: every diagnostic of a compilation is one of these, kept in the compiler's list
// in the order it was made. Registration mistakes of a host are not messages: they raise
// EPSCompilerException.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/rtl/exception.h"

namespace brn {

// The enumerators are unscoped, so a name may appear in only one of the three lists, and a code
// must fit in 0 to 255. ShortText turns the same entries into case labels, so a code used twice
// within one list does not compile.
enum TPSPascalCompilerErrorType : std::uint8_t {
#define BRN_ERROR(code, name, resource, text) name = code,
#include "engine/compiler/messages.def"
};
enum TPSPascalCompilerHintType : std::uint8_t {
#define BRN_HINT(code, name, resource, text) name = code,
#include "engine/compiler/messages.def"
};
enum TPSPascalCompilerWarningType : std::uint8_t {
#define BRN_WARNING(code, name, resource, text) name = code,
#include "engine/compiler/messages.def"
};

// Derived classes supply the kind word and the short text; position, module and parameter are
// handled here. Row, column and position are 0 until SetCustomPos is called.
class TPSPascalCompilerMessage {
 public:
  TPSPascalCompilerMessage(std::string moduleName, std::string param)
      : moduleName_(std::move(moduleName)), param_(std::move(param)) {}
  // Virtual, so that deleting a message through a base pointer also destroys the derived part.
  virtual ~TPSPascalCompilerMessage() = default;

  virtual std::string KindWord() const = 0;
  // "[Kind] module(row:col): short text".
  virtual std::string FullText() const;
  virtual std::string ShortText() const = 0;

  // Sets the three values together, since they describe one place. FullText prints row and col;
  // position can be read through Pos.
  void SetCustomPos(std::int32_t position, std::int32_t row, std::int32_t col) {
    position_ = position;
    row_ = row;
    col_ = col;
  }
  void SetModuleName(std::string name) { moduleName_ = std::move(name); }

  std::int32_t Row() const { return row_; }
  std::int32_t Col() const { return col_; }
  std::int32_t Pos() const { return position_; }
  const std::string& ModuleName() const { return moduleName_; }
  const std::string& Param() const { return param_; }

 private:
  std::int32_t row_ = 0;
  std::int32_t col_ = 0;
  std::string moduleName_;
  std::string param_;
  std::int32_t position_ = 0;
};

class TPSPascalCompilerError : public TPSPascalCompilerMessage {
 public:
  TPSPascalCompilerError(std::string moduleName, std::uint8_t code, std::string param)
      : TPSPascalCompilerMessage(std::move(moduleName), std::move(param)), code_(code) {}
  std::string KindWord() const override { return "Error"; }
  std::string ShortText() const override;
  std::uint8_t Code() const { return code_; }

 private:
  // Kept as a plain byte, not as the enumeration, so a number outside the list can be stored;
  // ShortText then answers "Unknown error".
  std::uint8_t code_;
};

class TPSPascalCompilerHint : public TPSPascalCompilerMessage {
 public:
  TPSPascalCompilerHint(std::string moduleName, std::uint8_t code, std::string param)
      : TPSPascalCompilerMessage(std::move(moduleName), std::move(param)), code_(code) {}
  std::string KindWord() const override { return "Hint"; }
  std::string ShortText() const override;
  std::uint8_t Code() const { return code_; }

 private:
  std::uint8_t code_;
};

class TPSPascalCompilerWarning : public TPSPascalCompilerMessage {
 public:
  TPSPascalCompilerWarning(std::string moduleName, std::uint8_t code, std::string param)
      : TPSPascalCompilerMessage(std::move(moduleName), std::move(param)), code_(code) {}
  std::string KindWord() const override { return "Warning"; }
  std::string ShortText() const override;
  std::uint8_t Code() const { return code_; }

 private:
  std::uint8_t code_;
};

// Raised by the compiler's registration operations; never put into the message list.
class EPSCompilerException : public Exception {
 public:
  using Exception::Exception;
};

// Texts of the registration exceptions; "%s" is filled by FormatMessageText.
namespace compiler_exception_text {
inline constexpr std::string_view kOnUseEventOnly = "This function can only be called from within the OnUses event";
// AddFunction and AddDelphiFunction pass the whole declaration text as the parameter, not just the
// function's name.
inline constexpr std::string_view kUnableToRegisterFunction = "Unable to register function %s";
inline constexpr std::string_view kUnableToRegisterConst = "Unable to register constant %s";
inline constexpr std::string_view kInvalidTypeForVar = "Invalid type for variable %s";
// Has no "%s", so FormatMessageText returns it unchanged whatever the parameter is.
inline constexpr std::string_view kInvalidType = "Invalid Type";
inline constexpr std::string_view kUnableToRegisterType = "Unable to register type %s";
inline constexpr std::string_view kUnknownInterface = "Unknown interface: %s";
inline constexpr std::string_view kConstantValueMismatch = "Constant Value Type Mismatch";
inline constexpr std::string_view kConstantValueNotAssigned = "Constant Value is not assigned";
inline constexpr std::string_view kNotArrayProperty = "Not an array property";
inline constexpr std::string_view kNotProperty = "Not a property";
inline constexpr std::string_view kUnknownProperty = "Unknown Property";
inline constexpr std::string_view kDuplicateIdent = "Duplicate identifier '%s'";
}  // namespace compiler_exception_text

// Replaces the first "%s" of a message text by param.
std::string FormatMessageText(std::string_view text, std::string_view param);

}  // namespace brn
