#include "zembrot/plist_reading.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

namespace zembrot::plist {

namespace {

// ---- XML ------------------------------------------------------------------------------

// Element nesting, counted by tags. Comments, CDATA sections, processing instructions and
// declarations hold no elements and are stepped over whole.
bool xmlSafe(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return false;  // never allowed in XML
  std::size_t depth = 0;
  std::size_t at = 0;
  auto skipPast = [&](std::string_view end) {
    std::size_t found = text.find(end, at);
    at = found == std::string_view::npos ? text.size() : found + end.size();
  };
  while ((at = text.find('<', at)) != std::string_view::npos) {
    std::string_view rest = text.substr(at);
    if (rest.starts_with("<!--")) {
      skipPast("-->");
    } else if (rest.starts_with("<![CDATA[")) {
      skipPast("]]>");
    } else if (rest.starts_with("<?")) {
      skipPast("?>");
    } else if (rest.starts_with("<!")) {
      skipPast(">");
    } else if (rest.starts_with("</")) {
      if (depth > 0) --depth;
      skipPast(">");
    } else {
      std::size_t close = text.find('>', at);
      if (close == std::string_view::npos) return true;  // unfinished: libplist refuses it
      if (text[close - 1] != '/' && ++depth > maxNesting) return false;
      at = close + 1;
    }
  }
  return true;
}

// ---- binary ---------------------------------------------------------------------------

std::uint64_t bigEndian(std::string_view bytes, std::size_t at, std::size_t size) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < size; ++i)
    value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

class BinaryPlist {
 public:
  explicit BinaryPlist(std::string_view bytes) : bytes_(bytes) {}

  // Reads the trailer; false when it doesn't describe a usable object table.
  bool open() {
    if (bytes_.size() < 8 + 32) return false;
    std::size_t trailer = bytes_.size() - 32;
    offsetSize_ = static_cast<unsigned char>(bytes_[trailer + 6]);
    refSize_ = static_cast<unsigned char>(bytes_[trailer + 7]);
    count_ = bigEndian(bytes_, trailer + 8, 8);
    top_ = bigEndian(bytes_, trailer + 16, 8);
    table_ = bigEndian(bytes_, trailer + 24, 8);
    if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8) return false;
    if (count_ == 0 || top_ >= count_ || table_ > trailer) return false;
    return count_ <= (trailer - table_) / offsetSize_;
  }

  std::uint64_t count() const { return count_; }
  std::uint64_t top() const { return top_; }

  struct Object {
    unsigned char marker = 0;
    std::uint64_t length = 0;  // elements, entries or characters
    std::size_t body = 0;      // where the contents start
  };

  std::optional<Object> object(std::uint64_t index) const {
    std::uint64_t offset = bigEndian(bytes_, table_ + index * offsetSize_, offsetSize_);
    if (offset >= table_) return std::nullopt;
    Object object{static_cast<unsigned char>(bytes_[offset]), 0, offset + 1};
    object.length = object.marker & 0x0F;
    if (object.length == 0x0F && hasLength(object.marker)) {
      // The length follows as an integer object: 0x1N and 2^N big-endian bytes.
      if (object.body >= table_) return std::nullopt;
      unsigned char intMarker = static_cast<unsigned char>(bytes_[object.body]);
      if ((intMarker & 0xF0) != 0x10 || (intMarker & 0x0F) > 3) return std::nullopt;
      std::size_t size = std::size_t{1} << (intMarker & 0x0F);
      if (object.body + 1 + size > table_) return std::nullopt;
      object.length = bigEndian(bytes_, object.body + 1, size);
      object.body += 1 + size;
    }
    return object;
  }

  // The object references of a container (a dictionary's keys, then its values).
  std::optional<std::vector<std::uint64_t>> references(const Object& object) const {
    std::uint64_t refs = object.length * ((object.marker & 0xF0) == 0xD0 ? 2 : 1);
    if (refs > (table_ - object.body) / refSize_) return std::nullopt;
    std::vector<std::uint64_t> out;
    out.reserve(refs);
    for (std::uint64_t i = 0; i < refs; ++i) {
      std::uint64_t ref = bigEndian(bytes_, object.body + i * refSize_, refSize_);
      if (ref >= count_) return std::nullopt;
      out.push_back(ref);
    }
    return out;
  }

  // Whether a string object holds a NUL character (a zero byte, or a zero UTF-16 unit).
  bool holdsNul(const Object& object) const {
    std::size_t unit = (object.marker & 0xF0) == 0x60 ? 2 : 1;
    if (object.length > (table_ - object.body) / unit) return false;  // libplist refuses it
    std::string_view text = bytes_.substr(object.body, object.length * unit);
    for (std::size_t i = 0; i < text.size(); i += unit)
      if (text[i] == '\0' && (unit == 1 || text[i + 1] == '\0')) return true;
    return false;
  }

  static bool isContainer(unsigned char marker) {
    unsigned char kind = marker & 0xF0;
    return kind == 0xA0 || kind == 0xC0 || kind == 0xD0;
  }
  static bool isString(unsigned char marker) {
    unsigned char kind = marker & 0xF0;
    return kind == 0x50 || kind == 0x60 || kind == 0x70;
  }

 private:
  static bool hasLength(unsigned char marker) {
    unsigned char kind = marker & 0xF0;
    return kind == 0x40 || isString(marker) || isContainer(marker);
  }

  std::string_view bytes_;
  unsigned offsetSize_ = 0, refSize_ = 0;
  std::uint64_t count_ = 0, top_ = 0, table_ = 0;
};

// Walks the object graph from the top object without recursion, working out for each
// object how deep its contents nest and how many nodes it expands into (shared objects
// are counted once per use, as libplist copies them).
bool binarySafe(std::string_view bytes) {
  BinaryPlist plist(bytes);
  if (!plist.open()) return true;  // not ours to judge: libplist refuses it
  enum State : unsigned char { unseen, open, done };
  std::vector<State> state(plist.count(), unseen);
  std::vector<std::uint32_t> height(plist.count(), 0);
  std::vector<std::uint64_t> nodes(plist.count(), 0);
  struct Frame {
    std::uint64_t index;
    std::vector<std::uint64_t> children;
    std::size_t next = 0;
  };
  std::vector<Frame> stack;

  auto enter = [&](std::uint64_t index) -> bool {
    auto object = plist.object(index);
    if (!object) return true;  // libplist refuses what we can't read
    if (!BinaryPlist::isContainer(object->marker)) {
      state[index] = done;
      nodes[index] = 1;
      return true;
    }
    auto children = plist.references(*object);
    if (!children) {
      state[index] = done;
      nodes[index] = 1;
      return true;
    }
    if ((object->marker & 0xF0) == 0xD0) {
      for (std::uint64_t i = 0; i < object->length; ++i) {
        auto key = plist.object((*children)[i]);
        if (key && BinaryPlist::isString(key->marker) && plist.holdsNul(*key)) return false;
      }
    }
    if (stack.size() >= maxNesting) return false;
    state[index] = open;
    stack.push_back(Frame{index, std::move(*children)});
    return true;
  };

  if (!enter(plist.top())) return false;
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next < frame.children.size()) {
      std::uint64_t child = frame.children[frame.next++];
      if (state[child] == open) return false;  // a cycle
      if (state[child] == unseen && !enter(child)) return false;
      continue;
    }
    std::uint32_t deepest = 0;
    std::uint64_t count = 1;
    for (std::uint64_t child : frame.children) {
      if (state[child] != done) continue;  // unreadable: left for libplist
      deepest = std::max(deepest, height[child]);
      count += nodes[child];
      if (count > maxNodes) return false;
    }
    height[frame.index] = deepest + 1;
    nodes[frame.index] = count;
    state[frame.index] = done;
    std::size_t above = stack.size() - 1;
    if (above + height[frame.index] > maxNesting) return false;
    stack.pop_back();
  }
  return true;
}

}  // namespace

bool safe_to_parse(std::string_view bytes) {
  if (bytes.starts_with("bplist")) return binarySafe(bytes);
  return xmlSafe(bytes);
}

}  // namespace zembrot::plist
