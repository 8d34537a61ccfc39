/*
 * Merges a main text and its include files into one output, applies the conditional directives,
 * and keeps records that lead an output position back to file, row and column. PreProcess resets
 * the state of the run and calls ProcessFile, which reads one file token by token; Directive
 * handles the directives and calls ProcessFile again for an include. Directives and skipped text
 * become blanks of equal length, so only included text shifts what follows. Output, defines, open
 * conditions and line records are shared by the nested files. GetLineInfo does the mapping back,
 * from the records of the last run.
 */
#include "engine/preprocessor/uPSPreProcessor.h"

#include <algorithm>
#include <initializer_list>

namespace brn {

namespace {

// Fills each "%s" or "%d" of text with the next argument.
std::string FormatText(std::string_view text, std::initializer_list<std::string> args) {
  // "%s" and "%d" are treated alike. A placeholder with no argument left stays as it is, and
  // inserted text is not scanned again, so a file name holding "%s" is copied unchanged.
  std::string result;
  auto arg = args.begin();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 1 < text.size() && (text[i + 1] == 's' || text[i + 1] == 'd') && arg != args.end()) {
      result += *arg++;
      ++i;
    } else {
      result += text[i];
    }
  }
  return result;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Only a to z change, whatever the locale; other bytes are kept.
std::string UpperCase(std::string_view s) {
  std::string result(s);
  for (char& c : result)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return result;
}

}  // namespace

// ---- Line information -------------------------------------------------------------------------

TPSLineInfo& TPSLineInfoList::Add() {
  // Each record has its own allocation, so a returned reference survives later additions to the
  // list.
  items_.push_back(std::make_unique<TPSLineInfo>());
  return *items_.back();
}

// Searches from the end because an included file is added after its includer and lies inside its
// output range: the last match is the innermost file. With a file name the last record of that
// name is taken, without checking that the position lies in it.
bool TPSLineInfoList::GetLineInfo(std::string_view fileName, std::uint32_t pos, TPSLineInfoResults& res) const {
  const TPSLineInfo* found = nullptr;
  if (!fileName.empty()) {
    for (std::size_t i = items_.size(); i-- > 0 && !found;)
      if (items_[i]->fileName == fileName) found = items_[i].get();
  } else {
    // A position just past a file's last byte (the end of the text, say) belongs to that file
    // only when no record holds it properly.
    for (std::size_t i = items_.size(); i-- > 0 && !found;)
      if (items_[i]->startPos <= pos && pos < items_[i]->endPos) found = items_[i].get();
    for (std::size_t i = items_.size(); i-- > 0 && !found;)
      if (items_[i]->startPos <= pos && pos <= items_[i]->endPos) found = items_[i].get();
  }
  if (!found) return false;
  const auto& pieces = found->pieces;
  auto piece = std::upper_bound(pieces.begin(), pieces.end(), pos,
                                [](std::uint32_t p, const TPSLineInfo::Piece& x) { return p < x.outputPos; });
  // Takes the last piece that starts at or before the position. With the pieces {0, 0} and {7, 2},
  // output position 13 gives file offset 2 + (13 - 7) = 8. A position before the first piece keeps
  // offset 0.
  std::uint32_t offset = 0;
  if (piece != pieces.begin()) {
    --piece;
    offset = piece->fileOffset + (pos - piece->outputPos);
  }
  const auto& lines = found->lineOffsets;
  // Counts the line starts at or before the offset. The first start is 0, so the row is at least 1
  // and lines[row - 1] exists. Starts 0, 5, 9 and offset 6 give row 2, column 2.
  const auto row = static_cast<std::size_t>(std::upper_bound(lines.begin(), lines.end(), offset) - lines.begin());
  res.name = found->fileName;
  res.pos = offset;
  res.row = static_cast<std::uint32_t>(row);
  res.col = offset - lines[row - 1] + 1;
  return true;
}

// ---- Scanner ----------------------------------------------------------------------------------

void TPSPascalPreProcessorParser::SetText(std::string_view text) {
  // A zero byte ends the text.
  text_ = text.substr(0, text.find('\0'));
  pos_ = tokenStart_ = tokenLength_ = 0;
  row_ = tokenRow_ = 1;
  lineStart_ = tokenLineStart_ = 0;
  token_ = ptEOF;
}

// CR LF counts as one break, as does a lone CR or LF. The caller must make sure that pos_ is
// inside the text. The callback receives the offset of the new line's first byte.
bool TPSPascalPreProcessorParser::SkipLineBreak() {
  const char c = text_[pos_];
  if (c != '\r' && c != '\n') return false;
  ++pos_;
  if (c == '\r' && pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
  ++row_;
  lineStart_ = pos_;
  if (OnNewLine) OnNewLine(*this, row_, pos_);
  return true;
}

// Steps behind the terminator. The first one found ends the comment, so comments do not nest; when
// it is missing, the rest of the text is taken without an error.
void TPSPascalPreProcessorParser::ScanUntil(std::string_view terminator) {
  while (pos_ < text_.size()) {
    if (text_.substr(pos_, terminator.size()) == terminator) {
      pos_ += static_cast<std::uint32_t>(terminator.size());
      return;
    }
    if (!SkipLineBreak()) ++pos_;
  }
}

// Each token starts where the last one ended, so the tokens together cover the whole text. Strings
// and comments are cut out as tokens of their own so that a "{$" inside them is not taken for a
// directive.
void TPSPascalPreProcessorParser::Next() {
  tokenStart_ = pos_;
  tokenRow_ = row_;
  tokenLineStart_ = lineStart_;
  const std::size_t size = text_.size();
  if (pos_ >= size) {
    token_ = ptEOF;
    tokenLength_ = 0;
    return;
  }
  const char c = text_[pos_];
  const char next = pos_ + 1 < size ? text_[pos_ + 1] : '\0';
  token_ = ptOther;
  if (c == '\'') {
    ++pos_;
    // A string also ends at a line break, so an unclosed quote cannot swallow the lines below it.
    while (pos_ < size && text_[pos_] != '\r' && text_[pos_] != '\n') {
      if (text_[pos_++] != '\'') continue;
      if (pos_ < size && text_[pos_] == '\'') ++pos_;  // a doubled quote stays inside
      else break;
    }
  } else if (c == '(' && next == '*') {
    pos_ += 2;
    ScanUntil("*)");
  } else if (c == '/' && next == '/') {
    while (pos_ < size && text_[pos_] != '\r' && text_[pos_] != '\n') ++pos_;
  } else if (c == '{') {
    ++pos_;
    ScanUntil("}");
    if (next == '$') token_ = ptDefine;
  } else {
    while (pos_ < size) {
      const char ch = text_[pos_];
      // The first character is exempt: a "/" or "(" that opens no comment would otherwise give an
      // empty token, and the scan would not advance. "a/b" is read as "a" and "/b".
      if (pos_ > tokenStart_ && (ch == '/' || ch == '{' || ch == '\'' || ch == '(')) break;
      if (!SkipLineBreak()) ++pos_;
    }
  }
  tokenLength_ = pos_ - tokenStart_;
}

// ---- Preprocessor -----------------------------------------------------------------------------

TPSPreProcessor::TPSPreProcessor() {
  // The platform's symbols; in force only until a run takes the base defines.
  CurrentDefines = {"LINUX", "UNIX", "CPUX86_64"};
}

void TPSPreProcessor::Clear() {
  defineStates_.Clear();
  Defines.clear();
  CurrentDefines.clear();
  lineInfo_.Clear();
  MainFile.clear();
}

// Only the argument is converted, so entries of CurrentDefines must already be in upper case.
bool TPSPreProcessor::IsDefined(std::string_view symbol) const {
  const std::string upper = UpperCase(symbol);
  return std::find(CurrentDefines.begin(), CurrentDefines.end(), upper) != CurrentDefines.end();
}

void TPSPreProcessor::PreProcess(const std::string& fileName, std::string& text) {
  output_.clear();
  includeCount_ = 0;
  defineStates_.Clear();
  lineInfo_.Clear();
  CurrentDefines.clear();
  for (const auto& d : Defines)
    if (!IsDefined(d)) CurrentDefines.push_back(UpperCase(d));
  // text is assigned only at the end, so an exception leaves the caller's string as it was. Open
  // conditions are checked after the outermost file, so an IFDEF may be closed in a different file
  // from the one that opened it.
  ProcessFile(0, std::string(), fileName, nullptr);
  if (defineStates_.Count() > 0) {
    // Named at the innermost IFDEF still open.
    const TPSDefineState& open = defineStates_.Last();
    throw EPSPreProcessor(std::string(preprocessor_text::kDefineNotClosed), open.fileName, open.row, open.col,
                          open.offset);
  }
  text = std::move(output_);
  output_ = std::string();
}

void TPSPreProcessor::ProcessFile(int depth, std::string callingFile, std::string fileName,
                                  const TPSPascalPreProcessorParser* from) {
  // Captures by reference, so messages raised after the file was found carry its resolved name.
  // The error is placed at the include directive, or has no position for the outermost file.
  auto raise = [&](std::string_view text) {
    const std::string message = FormatText(text, {fileName, callingFile});
    if (!from) throw EPSPreProcessor(message);
    throw EPSPreProcessor(message, callingFile, from->Row(), from->Col(), from->TokenPos());
  };
  if (depth > kMaxIncludeDepth) raise(preprocessor_text::kTooManyNestedInclude);
  // Counts includes over the whole run, because the depth limit alone would still let files that
  // include several others multiply.
  if (from && ++includeCount_ > kMaxIncludeCount) raise(preprocessor_text::kOutputTooLarge);
  std::string text;
  if (fileName == MainFileName) {
    text = MainFile;
  } else {
    std::string resolved = fileName;
    bool found = false;
    try {
      found = OnNeedFile && OnNeedFile(*this, callingFile, resolved, text);
    } catch (const EPSPreProcessor& e) {
      // A refusal of the owner's hook is reported at the include directive.
      if (!from || e.Row() > 0) throw;
      throw EPSPreProcessor(e.what(), callingFile, from->Row(), from->Col(), from->TokenPos());
    }
    if (!found) raise(preprocessor_text::kIncludeNotFound);
    fileName = std::move(resolved);
  }

  // Kept as an index because nested files add records behind this one while it is still being
  // filled.
  const std::size_t index = lineInfo_.Count();
  {
    TPSLineInfo& info = lineInfo_.Add();
    info.startPos = static_cast<std::uint32_t>(output_.size());
    info.fileName = fileName;
    info.lineOffsets.push_back(0);
    info.pieces.push_back({info.startPos, 0});
  }
  const std::string savedFile = std::move(currentFile_);
  currentFile_ = fileName;
  TPSPascalPreProcessorParser parser;
  parser.OnNewLine = [this, index](TPSPascalPreProcessorParser&, std::uint32_t, std::uint32_t offset) {
    lineInfo_.Item(index).lineOffsets.push_back(offset);
  };
  parser.SetText(text);
  for (parser.Next(); parser.Token() != TPSPascalPreProcessorParser::ptEOF; parser.Next()) {
    const std::string_view token = parser.TokenString();
    if (parser.Token() == TPSPascalPreProcessorParser::ptDefine) {
      Directive(depth, parser);
      // Included text now sits before the directive; this file's own text resumes here.
      TPSLineInfo& info = lineInfo_.Item(index);
      const TPSLineInfo::Piece& last = info.pieces.back();
      if (output_.size() != last.outputPos + (parser.TokenPos() - last.fileOffset))
        info.pieces.push_back({static_cast<std::uint32_t>(output_.size()), parser.TokenPos()});
      // Line breaks inside the token become blanks too, so rows must come from lineOffsets and not
      // from counting breaks in the output.
      output_.append(token.size(), ' ');
    } else if (!defineStates_.DoWrite()) {
      output_.append(token.size(), ' ');
    } else {
      output_.append(token);
    }
    if (output_.size() > kMaxOutputSize) raise(preprocessor_text::kOutputTooLarge);
  }
  lineInfo_.Item(index).endPos = static_cast<std::uint32_t>(output_.size());
  currentFile_ = savedFile;
}

void TPSPreProcessor::Raise(std::string_view text, const TPSPascalPreProcessorParser& parser) const {
  throw EPSPreProcessor(FormatText(text, {std::to_string(parser.Row()), std::to_string(parser.Col())}),
                        currentFile_, parser.Row(), parser.Col(), parser.TokenPos());
}

void TPSPreProcessor::Directive(int depth, TPSPascalPreProcessorParser& parser) {
  // "{$NAME param}": braces and "$" off, trailing blanks dropped.
  std::string_view body = parser.TokenString().substr(2);
  // A directive cut off by the end of the text has no closing brace.
  if (!body.empty() && body.back() == '}') body.remove_suffix(1);
  while (!body.empty() && IsBlank(body.back())) body.remove_suffix(1);
  std::size_t nameEnd = 0;
  while (nameEnd < body.size() && !IsBlank(body[nameEnd])) ++nameEnd;
  const std::string name = UpperCase(body.substr(0, nameEnd));
  std::size_t paramStart = nameEnd;
  while (paramStart < body.size() && IsBlank(body[paramStart])) ++paramStart;
  const std::string param(body.substr(paramStart));

  const bool active = defineStates_.DoWrite();
  bool continueProcessing = true;
  // Called in skipped parts as well, with active false. Clearing the flag drops the built-in
  // handling; ProcessFile still writes the blanks.
  if (OnProcessDirective) OnProcessDirective(*this, parser, active, name, param, continueProcessing);
  if (!continueProcessing) return;

  auto checkSingle = [&] {
    if (std::any_of(param.begin(), param.end(), IsBlank)) Raise(preprocessor_text::kDefineTooManyParameters, parser);
  };
  if (name == "I" || name == "INCLUDE") {
    // The parameter is passed whole, so a file name may contain blanks.
    if (active) ProcessFile(depth + 1, currentFile_, param, &parser);
  } else if (name == "DEFINE") {
    if (!active) return;
    checkSingle();
    if (!IsDefined(param)) CurrentDefines.push_back(UpperCase(param));
  } else if (name == "UNDEF") {
    if (!active) return;
    checkSingle();
    CurrentDefines.erase(std::remove(CurrentDefines.begin(), CurrentDefines.end(), UpperCase(param)),
                         CurrentDefines.end());
  } else if (name == "IFDEF" || name == "IFNDEF") {
    checkSingle();
    TPSDefineState state;
    // In a skipped part the state is still added, switched off, so that its ELSE and ENDIF find
    // their partner. For IFNDEF the comparison inverts the answer: a defined symbol gives true !=
    // true, hence false.
    state.doWrite = active && (IsDefined(param) != (name == "IFNDEF"));
    state.fileName = currentFile_;
    state.row = parser.Row();
    state.col = parser.Col();
    state.offset = parser.TokenPos();
    defineStates_.Add(std::move(state));
  } else if (name == "ENDIF") {
    if (defineStates_.Count() == 0) Raise(preprocessor_text::kNoIfdefForEndif, parser);
    defineStates_.Delete();
  } else if (name == "ELSE") {
    if (!param.empty()) Raise(preprocessor_text::kDefineTooManyParameters, parser);
    if (defineStates_.Count() == 0) Raise(preprocessor_text::kNoIfdefForElse, parser);
    TPSDefineState& state = defineStates_.Last();
    if (state.inElse) Raise(preprocessor_text::kElseTwice, parser);
    state.inElse = true;
    // The parent is asked because a condition inside a skipped part is off for that reason alone;
    // flipping it would switch its ELSE part on.
    state.doWrite = !state.doWrite && defineStates_.ParentDoWrite();
  } else {
    // An unknown directive is an error even in a skipped part, unless this hook clears the flag.
    if (OnProcessUnknowDirective) OnProcessUnknowDirective(*this, parser, active, name, param, continueProcessing);
    if (continueProcessing) Raise(preprocessor_text::kUnknownCompilerDirective, parser);
  }
}

}  // namespace brn
