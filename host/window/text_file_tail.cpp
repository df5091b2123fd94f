// The text-file display: text appended to a file goes, as a display record, to the plug-ins that ask for it.
#include "host/window/text_file_tail.h"

#include <algorithm>
#include <cstring>

#include "host/window/spoken_text.h"

namespace vexlor::window {

TextFileTail::TextFileTail(platform::FilePeek& files, TextFileOptions options,
                           std::function<void(const DisplayRecord&)> deliver)
    : files_(files), options_(std::move(options)), deliver_(std::move(deliver)) {}

void TextFileTail::pass() {
  if (options_.path.empty()) return;
  const auto mark = files_.mark(options_.path);
  if (!mark) return;
  if (started_ && *mark == last_) return;
  last_ = *mark;
  if (!started_ || mark->size < position_) {
    started_ = true;
    position_ = mark->size;
    return;
  }
  if (mark->size == position_) return;

  std::uint64_t limit = kMaxText;
  if (options_.maxRead != 0) limit = std::min<std::uint64_t>(limit, options_.maxRead);
  const std::uint64_t from = std::max(position_, mark->size - std::min(mark->size, limit));
  std::string text = files_.readRange(options_.path, from, mark->size - from);
  position_ = from + text.size();
  if (text.empty()) return;
  if (options_.numbers) text = convertSpelledNumbers(text);
  if (options_.phonetics) text = convertPhonetics(text);
  // A zero inside the text would end it early for the plug-ins: keep what comes before it.
  text.resize(std::min({text.size(), std::strlen(text.c_str()), kMaxText}));

  record_.text.fill('\0');
  std::memcpy(record_.text.data(), text.data(), text.size());
  record_.length = static_cast<std::int32_t>(text.size() + 1);
  if (deliver_) deliver_(record_);
}

}  // namespace vexlor::window
