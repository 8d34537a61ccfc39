#pragma once
// TPSPreProcessor: joins a main script file and the files it includes into one text for the
// compiler, evaluates the conditional-compilation directives, and keeps a map from positions of
// that text back to file, row and column. Directives and dropped text become blanks of the same
// length, so a position inside one file's own text moves only by the text included before it.
// Every failure raises EPSPreProcessor; no partial output is handed out after one.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/exception.h"

namespace brn {

// Texts of the preprocessor's exceptions; "%s" and "%d" are filled in order.
namespace preprocessor_text {
inline constexpr std::string_view kTooManyNestedInclude = "Too many nested include files while processing '%s' from '%s'";
inline constexpr std::string_view kIncludeNotFound = "Unable to find file '%s' used from '%s'";
inline constexpr std::string_view kDefineTooManyParameters = "Too many parameters at %d:%d";
inline constexpr std::string_view kNoIfdefForEndif = "No IFDEF for ENDIF at %d:%d";
inline constexpr std::string_view kNoIfdefForElse = "No IFDEF for ELSE at %d:%d";
inline constexpr std::string_view kElseTwice = "Can't use ELSE twice at %d:%d";
inline constexpr std::string_view kUnknownCompilerDirective = "Unknown compiler directives at %d:%d";
inline constexpr std::string_view kDefineNotClosed = "Define not closed";
// Not one of the classic texts: the joined text would outgrow what 32-bit positions can address,
// or includes multiply without end.
inline constexpr std::string_view kOutputTooLarge = "Preprocessed text too large while processing '%s' from '%s'";
}  // namespace preprocessor_text

// A preprocessor failure, with the place of the directive that caused it (file name as the
// preprocessor knows it, 1-based row and column, 0-based offset in that file); row 0 when the
// failure has no place.
class EPSPreProcessor : public Exception {
 public:
  EPSPreProcessor(const std::string& message, std::string fileName = {}, std::uint32_t row = 0,
                  std::uint32_t col = 0, std::uint32_t offset = 0)
      : Exception(message), fileName_(std::move(fileName)), row_(row), col_(col), offset_(offset) {}
  const std::string& FileName() const { return fileName_; }
  std::uint32_t Row() const { return row_; }
  std::uint32_t Col() const { return col_; }
  std::uint32_t Offset() const { return offset_; }

 private:
  std::string fileName_;
  std::uint32_t row_, col_, offset_;
};

struct TPSDefineState {
  bool inElse = false;
  bool doWrite = true;  // text is kept
  // Where the IFDEF or IFNDEF stands, for "Define not closed".
  std::string fileName;
  std::uint32_t row = 0, col = 0, offset = 0;
};

class TPSDefineStates {
 public:
  std::size_t Count() const { return states_.size(); }
  TPSDefineState& Last() { return states_.back(); }
  void Add(TPSDefineState state) { states_.push_back(std::move(state)); }
  void Delete() { states_.pop_back(); }
  void Clear() { states_.clear(); }
  // True while text is kept: no open state, or the innermost one is active.
  bool DoWrite() const { return states_.empty() || states_.back().doWrite; }
  // Whether the state around the innermost one keeps text.
  bool ParentDoWrite() const { return states_.size() < 2 || states_[states_.size() - 2].doWrite; }

 private:
  std::vector<TPSDefineState> states_;
};

// One processed file occurrence. Its text lies in the output between startPos and endPos, in
// pieces: every include inserts foreign text, after which the file's own text resumes.
struct TPSLineInfo {
  struct Piece {
    std::uint32_t outputPos;  // where the piece starts in the output
    std::uint32_t fileOffset;  // the file offset of that output byte
  };
  std::uint32_t startPos = 0, endPos = 0;
  std::string fileName;
  std::vector<std::uint32_t> lineOffsets;  // line starts as offsets in the file; the first is 0
  std::vector<Piece> pieces;
};

struct TPSLineInfoResults {
  std::string name;
  std::uint32_t row = 0, col = 0;  // 1-based
  std::uint32_t pos = 0;           // offset within the file
};

class TPSLineInfoList {
 public:
  std::size_t Count() const { return items_.size(); }
  TPSLineInfo& Item(std::size_t i) { return *items_[i]; }
  const TPSLineInfo& Item(std::size_t i) const { return *items_[i]; }
  TPSLineInfo& Add();
  void Clear() { items_.clear(); }
  // Maps an output position. Records are searched from the newest to the oldest: with an empty
  // fileName the first whose range holds the position, otherwise the first of that name.
  bool GetLineInfo(std::string_view fileName, std::uint32_t pos, TPSLineInfoResults& res) const;

 private:
  std::vector<std::unique_ptr<TPSLineInfo>> items_;
};

// The preprocessor's own scanner: comments, quoted strings, directives and runs of other text.
class TPSPascalPreProcessorParser {
 public:
  enum TPSPascalPreProcessorType : std::uint8_t { ptEOF = 0, ptOther = 1, ptDefine = 2 };
  // Called at every line break inside a token: the new line's number and the offset after the break.
  using TPSOnNewLine = std::function<void(TPSPascalPreProcessorParser& sender, std::uint32_t row,
                                          std::uint32_t offset)>;

  void SetText(std::string_view text);
  void Next();
  TPSPascalPreProcessorType Token() const { return token_; }
  std::string_view TokenString() const { return text_.substr(tokenStart_, tokenLength_); }
  std::uint32_t TokenPos() const { return tokenStart_; }
  // Row and column (1-based) of the current token's first byte.
  std::uint32_t Row() const { return tokenRow_; }
  std::uint32_t Col() const { return tokenStart_ - tokenLineStart_ + 1; }
  TPSOnNewLine OnNewLine;

 private:
  // Consumes a line break at pos_ when there is one; CR LF counts once.
  bool SkipLineBreak();
  void ScanUntil(std::string_view terminator);

  std::string_view text_;
  std::uint32_t pos_ = 0, tokenStart_ = 0, tokenLength_ = 0;
  std::uint32_t row_ = 1, lineStart_ = 0, tokenRow_ = 1, tokenLineStart_ = 0;
  TPSPascalPreProcessorType token_ = ptEOF;
};

class TPSPreProcessor {
 public:
  // Asks for the text of an include: the including file's name, the name as written (which the
  // hook may replace by the name it resolved) and the text; false when there is no such file.
  using TPSOnNeedFile = std::function<bool(TPSPreProcessor& sender, const std::string& callingFileName,
                                           std::string& fileName, std::string& output)>;
  // Sees a directive before the preprocessor does; clearing continueProcessing takes it over.
  using TPSOnProcessDirective =
      std::function<void(TPSPreProcessor& sender, TPSPascalPreProcessorParser& parser, bool active,
                         const std::string& directiveName, const std::string& directiveParam,
                         bool& continueProcessing)>;

  static constexpr int kMaxIncludeDepth = 20;
  // The joined text stays far below what 32-bit signed positions address; no script is this long.
  static constexpr std::size_t kMaxOutputSize = std::size_t{64} << 20;
  // Includes that multiply (a file including another twice, and so on) stop here.
  static constexpr std::size_t kMaxIncludeCount = 100000;

  TPSPreProcessor();

  // Empties the define states, both define lists, the line information and the main file text.
  void Clear();
  // Runs over the main file and its includes; text is the joined result.
  void PreProcess(const std::string& fileName, std::string& text);
  // Maps a position of the last run's output to its file, row, column and offset in the file.
  bool MapPosition(std::uint32_t pos, TPSLineInfoResults& res) const {
    return lineInfo_.GetLineInfo({}, pos, res);
  }

  void* ID = nullptr;
  std::vector<std::string> Defines;         // base defines, any case
  std::vector<std::string> CurrentDefines;  // the symbols in force, upper case
  std::string MainFileName;
  std::string MainFile;  // the main file's text; it is not asked for through OnNeedFile
  TPSOnNeedFile OnNeedFile;
  TPSOnProcessDirective OnProcessDirective;
  TPSOnProcessDirective OnProcessUnknowDirective;

  const TPSLineInfoList& LineInfo() const { return lineInfo_; }
  const TPSDefineStates& DefineStates() const { return defineStates_; }
  bool IsDefined(std::string_view symbol) const;

 private:
  // from is the scanner standing on the include directive; none for the main file. callingFile is
  // a copy: callers pass currentFile_, which changes while the file is processed.
  void ProcessFile(int depth, std::string callingFile, std::string fileName,
                   const TPSPascalPreProcessorParser* from);
  // Handles one directive token; appends any included text to the output.
  void Directive(int depth, TPSPascalPreProcessorParser& parser);
  [[noreturn]] void Raise(std::string_view text, const TPSPascalPreProcessorParser& parser) const;

  TPSLineInfoList lineInfo_;
  TPSDefineStates defineStates_;
  std::string output_;
  std::string currentFile_;  // the file whose directives are being read
  std::size_t includeCount_ = 0;
};

}  // namespace brn
