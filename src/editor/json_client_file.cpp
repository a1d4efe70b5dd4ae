// JSON and JSONC client files: one scan of ours finds the container and checks the whole text;
// after the edit one pass of the library reader over the result checks that everything outside
// the container means what it meant before (by digest) and that the container gained exactly our
// server. Neither document is held whole in memory.

#include <iterator>
#include <vector>

#include <nlohmann/json.hpp>

#include "editor/client_file.hpp"
#include "editor/json_digest.hpp"
#include "editor/jsonc.hpp"
#include "editor/jsonc_edit.hpp"

namespace vornmcp {
namespace {

using json = nlohmann::json;

// The text with its comments and trailing commas read as spaces: strict JSON for the library
// reader, without copying the text.
class BlankedIterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = char;

  BlankedIterator() = default;
  BlankedIterator(std::string_view text, std::size_t at, const std::vector<JsoncSpan>* spans)
      : text_(text), at_(at), spans_(spans) {
    while (spans_ != nullptr && span_ < spans_->size() && (*spans_)[span_].end <= at_) ++span_;
  }

  char operator*() const {
    if (spans_ != nullptr && span_ < spans_->size() && (*spans_)[span_].begin <= at_) return ' ';
    return text_[at_];
  }
  BlankedIterator& operator++() {
    ++at_;
    while (spans_ != nullptr && span_ < spans_->size() && (*spans_)[span_].end <= at_) ++span_;
    return *this;
  }
  BlankedIterator operator++(int) {
    BlankedIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const BlankedIterator& other) const { return at_ == other.at_; }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
  const std::vector<JsoncSpan>* spans_ = nullptr;
  std::size_t span_ = 0;
};

// nlohmann's messages open with "[json.exception.parse_error.101] "; the user needs only the rest.
std::string reader_message(std::string_view what) {
  if (const std::size_t end = what.find("] "); what.starts_with("[json.exception") && end != std::string_view::npos) {
    what.remove_prefix(end + 2);
  }
  return std::string(what);
}

json parse_span(std::string_view text, const JsoncValue& value, const std::vector<JsoncSpan>& spans) {
  return json::parse(BlankedIterator(text, value.begin, &spans), BlankedIterator(text, value.end, &spans), nullptr,
                     false);
}

// Digests the document as the scanner does and keeps the values of the root's `container` members.
class VerifyingReader : public nlohmann::json_sax<json> {
 public:
  explicit VerifyingReader(std::string_view container) : container_(container) {}

  bool null() override { return scalar('Z', nullptr, [&] { return capture_->null(); }); }
  bool boolean(bool value) override {
    return scalar(value ? 'T' : 'F', nullptr, [&] { return capture_->boolean(value); });
  }
  bool number_integer(number_integer_t value) override {
    const std::string text = std::to_string(value);
    return scalar('N', &text, [&] { return capture_->number_integer(value); });
  }
  bool number_unsigned(number_unsigned_t value) override {
    const std::string text = std::to_string(value);
    return scalar('N', &text, [&] { return capture_->number_unsigned(value); });
  }
  bool number_float(number_float_t value, const string_t& text) override {
    return scalar('N', &text, [&] { return capture_->number_float(value, text); });
  }
  bool string(string_t& value) override {
    return scalar('S', &value, [&] { return capture_->string(value); });
  }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t size) override {
    ++depth_;
    if (capture_) return capture_->start_object(size);
    digest_.add('{');
    return true;
  }
  bool key(string_t& name) override {
    if (capture_) return capture_->key(name);
    if (depth_ == 1 && name == container_) {
      captured_.emplace_back();
      capture_.emplace(captured_.back(), false);
      capture_depth_ = depth_;
      return true;
    }
    digest_.add('K', name);
    return true;
  }
  bool end_object() override {
    --depth_;
    if (capture_) return capture_->end_object() && finish_capture();
    digest_.add('}');
    return true;
  }
  bool start_array(std::size_t size) override {
    ++depth_;
    if (capture_) return capture_->start_array(size);
    digest_.add('[');
    return true;
  }
  bool end_array() override {
    --depth_;
    if (capture_) return capture_->end_array() && finish_capture();
    digest_.add(']');
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
    error_ = reader_message(error.what());
    return false;
  }

  const JsonDigest& digest() const { return digest_; }
  const std::vector<json>& captured() const { return captured_; }
  const std::string& error() const { return error_; }

 private:
  template <typename Capture>
  bool scalar(char tag, const std::string* text, Capture capture) {
    if (capture_) return capture() && finish_capture();
    if (text != nullptr) {
      if (tag == 'N') {
        digest_.add_number(*text);
      } else {
        digest_.add(tag, *text);
      }
    } else {
      digest_.add(tag);
    }
    return true;
  }

  // The captured value is complete once the reader is back at the member's depth.
  bool finish_capture() {
    if (depth_ == capture_depth_) capture_.reset();
    return true;
  }

  std::string_view container_;
  int depth_ = 0;
  int capture_depth_ = 0;
  std::optional<nlohmann::detail::json_sax_dom_parser<json>> capture_;
  std::vector<json> captured_;
  JsonDigest digest_;
  std::string error_;
};

std::string invalid(const ClientEntry& client, std::string_view detail) {
  return std::string(client.strict_json ? "is not valid JSON: " : "is not valid JSON or JSONC: ") + std::string(detail);
}

std::string container_not_object(const ClientEntry& client) {
  return "has an \"" + std::string(client.container) + "\" member that is neither an object nor null";
}

struct ScannedFile {
  JsoncDocument document;
  const JsoncMember* container = nullptr;
};

std::expected<ScannedFile, std::string> scan(std::string_view text, const ClientEntry& client, bool digest) {
  JsoncScanOptions options{.strict = client.strict_json, .container = client.container, .digest = digest};
  auto document = scan_jsonc(text, options);
  if (!document) return std::unexpected(invalid(client, document.error()));
  ScannedFile scanned{std::move(*document)};
  if (scanned.document.root.kind != JsoncKind::object) return std::unexpected("does not hold a JSON object");
  scanned.container = find_member(scanned.document.root, client.container);
  if (scanned.container != nullptr && scanned.container->value.kind != JsoncKind::object &&
      scanned.container->value.kind != JsoncKind::null) {
    return std::unexpected(container_not_object(client));
  }
  return scanned;
}

// The values of the root's `container` members, in order, as the library reads them.
std::expected<std::vector<json>, std::string> container_values(std::string_view text, const JsoncDocument& document,
                                                               const ClientEntry& client) {
  const std::vector<JsoncSpan> spans = blank_spans(document);
  std::vector<json> values;
  for (const JsoncMember& member : document.root.members) {
    if (member.name != client.container) continue;
    values.push_back(parse_span(text, member.value, spans));
    if (values.back().is_discarded()) return std::unexpected(invalid(client, "its \"" + member.name + "\" cannot be read"));
  }
  return values;
}

// One pass of the library reader over the edited text: everything outside the container members
// must mean what it meant before (`digest`), and the container members must read as `expected`.
bool reads_as(const JsoncEditResult& edit, const std::vector<JsoncSpan>& edited_spans, const JsonDigest& digest,
              const std::vector<json>& expected, const ClientEntry& client) {
  VerifyingReader reader(client.container);
  const std::string_view edited = edit.text;
  const bool read = json::sax_parse(BlankedIterator(edited, 0, &edited_spans),
                                    BlankedIterator(edited, edited.size(), &edited_spans), &reader);
  return read && reader.digest() == digest && reader.captured() == expected;
}

}  // namespace

std::string new_json_file(const ClientEntry& client) {
  const json document{{std::string(client.container), {{std::string(server_name), json(client.server_entry())}}}};
  return document.dump(2);
}

std::expected<EntryState, std::string> json_entry_state(std::string_view text, const ClientEntry& client) {
  auto scanned = scan(text, client, false);
  if (!scanned) return std::unexpected(scanned.error());
  if (scanned->container == nullptr || scanned->container->value.kind != JsoncKind::object) return EntryState::absent;
  const JsoncMember* ours = find_member(scanned->container->value, server_name);
  if (ours == nullptr) return EntryState::absent;
  const std::vector<JsoncSpan> spans = blank_spans(scanned->document);
  const json value = parse_span(text, ours->value, spans);
  if (value.is_discarded()) return std::unexpected(invalid(client, "the server entry cannot be read"));
  return value == json(client.server_entry()) ? EntryState::current : EntryState::different;
}

std::expected<std::string, std::string> json_with_entry(std::string_view text, const ClientEntry& client) {
  auto scanned = scan(text, client, true);
  if (!scanned) return std::unexpected(scanned.error());
  const JsoncDocument& document = scanned->document;
  const json entry(client.server_entry());
  const std::vector<JsoncSpan> spans = blank_spans(document);

  // What the root's container members must read as afterwards: the same, the last one with our server.
  auto expected = container_values(text, document, client);
  if (!expected) return std::unexpected(expected.error());
  if (expected->empty()) expected->emplace_back(json::object());
  if (expected->back().is_null()) expected->back() = json::object();
  expected->back()[std::string(server_name)] = entry;

  JsoncEditResult edit = set_member_in_jsonc(text, document, client.container, server_name, entry);
  if (!reads_as(edit, blank_spans_after_edit(spans, edit), document.digest, *expected, client)) {
    return std::unexpected("could not be edited without changing other settings");
  }
  return std::move(edit.text);
}

std::expected<std::optional<std::string>, std::string> json_without_entry(std::string_view text,
                                                                          const ClientEntry& client) {
  auto scanned = scan(text, client, true);
  if (!scanned) return std::unexpected(scanned.error());
  const JsoncDocument& document = scanned->document;
  if (scanned->container == nullptr || scanned->container->value.kind != JsoncKind::object ||
      find_member(scanned->container->value, server_name) == nullptr) {
    return std::nullopt;
  }
  auto expected = container_values(text, document, client);
  if (!expected) return std::unexpected(expected.error());
  expected->back().erase(std::string(server_name));

  JsoncEditResult edit = remove_member_in_jsonc(text, document, client.container, server_name);
  if (!reads_as(edit, blank_spans_after_edit(blank_spans(document), edit), document.digest, *expected, client)) {
    return std::unexpected("could not be edited without changing other settings");
  }
  return std::optional<std::string>(std::move(edit.text));
}

std::expected<std::optional<nlohmann::json>, std::string> json_entry_value(std::string_view text,
                                                                           const ClientEntry& client) {
  auto scanned = scan(text, client, false);
  if (!scanned) return std::unexpected(scanned.error());
  if (scanned->container == nullptr || scanned->container->value.kind != JsoncKind::object) return std::nullopt;
  const JsoncMember* ours = find_member(scanned->container->value, server_name);
  if (ours == nullptr) return std::nullopt;
  json value = parse_span(text, ours->value, blank_spans(scanned->document));
  if (value.is_discarded()) return std::unexpected(invalid(client, "the server entry cannot be read"));
  return std::optional<json>(std::move(value));
}

}  // namespace vornmcp
