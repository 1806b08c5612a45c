#include "engine/xml/xml_pull.h"

#include "engine/core/errors.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace carrowind::engine::xml {

namespace {

constexpr std::size_t kInitialBuffer = 256 * 1024;

constexpr bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Characters that end a tag or attribute name.
constexpr std::array<bool, 256> kNameStop = [] {
    std::array<bool, 256> stop{};
    for (unsigned char c : std::string_view(" \t\r\n/>=<\"'")) stop[c] = true;
    return stop;
}();

bool isNameStop(char c) { return kNameStop[static_cast<unsigned char>(c)]; }

// The same, with the colon of a qualified name told apart (1) from a stop (2): the name scans of
// a start tag test one table entry a byte.
constexpr std::array<std::uint8_t, 256> kNameClass = [] {
    std::array<std::uint8_t, 256> classes{};
    for (unsigned char c : std::string_view(" \t\r\n/>=<\"'")) classes[c] = 2;
    classes[static_cast<unsigned char>(':')] = 1;
    return classes;
}();

// Bytes an attribute value's scan must look at: a quote (2) and what decoding replaces (1).
constexpr std::array<std::uint8_t, 256> kValueClass = [] {
    std::array<std::uint8_t, 256> classes{};
    for (unsigned char c : std::string_view("&\r\n\t")) classes[c] = 1;
    classes[static_cast<unsigned char>('"')] = 2;
    classes[static_cast<unsigned char>('\'')] = 2;
    return classes;
}();

// Scans a name from `cursor` to its first stop or `end`; `colon` gets its first colon, if any.
#if defined(__GNUC__)
[[gnu::always_inline]]
#endif
inline void
scanName(const char* base, std::size_t end, std::size_t& cursor, std::size_t& colon) {
#if defined(__SSE2__)
    // Sixteen bytes a step: a cell's tag and attribute names run to 12 to 18 bytes each.
    while (cursor + 16 <= end) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + cursor));
        auto is = [&v](char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
        const __m128i stops =
            _mm_or_si128(_mm_or_si128(_mm_or_si128(is(' '), is('\t')), _mm_or_si128(is('\r'), is('\n'))),
                         _mm_or_si128(_mm_or_si128(_mm_or_si128(is('/'), is('>')), _mm_or_si128(is('='), is('<'))),
                                      _mm_or_si128(is('"'), is('\''))));
        const auto stopMask = static_cast<unsigned>(_mm_movemask_epi8(stops));
        auto colonMask = static_cast<unsigned>(_mm_movemask_epi8(is(':')));
        if (stopMask != 0) {
            const int at = __builtin_ctz(stopMask);
            colonMask &= (1u << at) - 1;
            if (colon == 0 && colonMask != 0) colon = cursor + static_cast<std::size_t>(__builtin_ctz(colonMask));
            cursor += static_cast<std::size_t>(at);
            return;
        }
        if (colon == 0 && colonMask != 0) colon = cursor + static_cast<std::size_t>(__builtin_ctz(colonMask));
        cursor += 16;
    }
#endif
    while (cursor < end) {
        const std::uint8_t k = kNameClass[static_cast<unsigned char>(base[cursor])];
        if (k == 2) break;
        if (k == 1 && colon == 0) colon = cursor;
        ++cursor;
    }
}

// "xmlns" or "xmlns:prefix": a namespace declaration rather than an attribute.
bool isDeclaration(std::string_view name) {
    return name.size() >= 5 && name[0] == 'x' && name[1] == 'm' && name[2] == 'l' && name[3] == 'n' && name[4] == 's' &&
           (name.size() == 5 || name[5] == ':');
}

// memchr for the short distances of XML (a tag's end, a closing quote): the first bytes inline.
inline const char* findChar(const char* from, const char* end, char c) {
    const char* stop = end - from > 24 ? from + 24 : end;
    for (const char* p = from; p != stop; ++p)
        if (*p == c) return p;
    if (stop == end) return nullptr;
    return static_cast<const char*>(std::memchr(stop, c, static_cast<std::size_t>(end - stop)));
}

// Equality of two byte runs of the same length, eight bytes at a time: element names are
// mostly longer than a few bytes and too short for a call to memcmp to pay.
inline bool sameBytes(const char* a, const char* b, std::size_t n) {
    for (; n >= 8; a += 8, b += 8, n -= 8) {
        std::uint64_t x, y;
        std::memcpy(&x, a, 8);
        std::memcpy(&y, b, 8);
        if (x != y) return false;
    }
    for (; n > 0; ++a, ++b, --n)
        if (*a != *b) return false;
    return true;
}

char* appendUtf8(char* out, std::uint32_t cp) {
    if (cp < 0x80) {
        *out++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
        *out++ = static_cast<char>(0xC0 | (cp >> 6));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (cp >> 12));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | (cp >> 18));
        *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

}  // namespace

Vocabulary& Vocabulary::add(std::string_view uri, Ns id) {
    uris_.emplace_back(std::string(uri), id);
    return *this;
}

Ns Vocabulary::find(std::string_view uri) const {
    if (uri.empty()) return kNoNamespace;
    if (uri == "http://www.w3.org/XML/1998/namespace") return kXmlNamespace;
    for (const auto& [known, id] : uris_)
        if (known == uri) return id;
    return kOtherNamespace;
}

std::size_t StringXmlInput::read(char* into, std::size_t capacity) {
    const std::size_t n = std::min(capacity, text_.size());
    std::memcpy(into, text_.data(), n);
    text_.remove_prefix(n);
    return n;
}

XmlPullParser::XmlPullParser(XmlInput& input, std::string part, const Vocabulary& vocabulary)
    : input_(input), vocabulary_(vocabulary), part_(std::move(part)), buffer_(kInitialBuffer) {
    openNameStarts_.reserve(32);
    attributes_.resize(16);
}

void XmlPullParser::fail(const std::string& problem) const {
    throw CorruptWorkbook("Malformed XML: " + problem, part_ + ", byte " + std::to_string(consumedBefore_ + pos_));
}

const std::string_view* XmlPullParser::attribute(Ns ns, std::string_view local) const {
    for (std::size_t i = 0; i < attributeCount_; ++i)
        if (attributes_[i].ns == ns && sameName(attributes_[i].local, local)) return &attributes_[i].value;
    return nullptr;
}

bool XmlPullParser::refill(std::size_t tokenStart) {
    if (inputDone_) return false;
    const std::size_t keep = end_ - tokenStart;
    if (keep >= kMaxXmlToken)
        throw LimitExceeded("An XML tag, text or comment in the part is larger than the " +
                                std::to_string(kMaxXmlToken >> 20) + " MiB allowed",
                            part_ + ", byte " + std::to_string(consumedBefore_ + tokenStart));
    if (tokenStart > 0) {
        std::memmove(buffer_.data(), buffer_.data() + tokenStart, keep);
        consumedBefore_ += tokenStart;
        pos_ -= tokenStart;
        end_ = keep;
    }
    // Doubling keeps the rescans of a token that spans many reads linear in its size.
    if (buffer_.size() - end_ < buffer_.size() / 2) buffer_.resize(buffer_.size() * 2);
    const std::size_t n = input_.read(buffer_.data() + end_, buffer_.size() - end_);
    if (n == 0) {
        inputDone_ = true;
        return false;
    }
    end_ += n;
    if (!started_ && consumedBefore_ == 0 && pos_ == 0) {
        if (end_ < 3 && !inputDone_) return true;
        const auto* b = reinterpret_cast<const unsigned char*>(buffer_.data());
        if (end_ >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF)))
            fail("the part is encoded in UTF-16, which is not supported");
        if (end_ >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) pos_ = 3;
        started_ = true;
    }
    return true;
}

Ns XmlPullParser::resolveUncached(std::string_view prefix) const {
    Ns ns = kXmlNamespace;
    if (!sameName(prefix, "xml")) {
        auto it = bindings_.rbegin();
        while (it != bindings_.rend() && !sameName(it->prefix, prefix)) ++it;
        if (it == bindings_.rend()) fail("the namespace prefix \"" + std::string(prefix) + "\" is not declared");
        ns = it->ns;
    }
    // A full cache takes newcomers in turn: an OpenDocument part's styles use up its slots before
    // the prefixes of its cells, the most used, come.
    if (prefix.size() <= 8) {
        const std::size_t slot =
            prefixesCached_ < prefixCache_.size() ? prefixesCached_++ : prefixesEvicted_++ % prefixCache_.size();
        prefixCache_[slot] = PrefixSlot{prefixKey(prefix), static_cast<std::uint8_t>(prefix.size()), ns};
    }
    return ns;
}

std::size_t XmlPullParser::decode(char* begin, char* end, bool attribute) {
    char* first = end;
    if (attribute) {
        for (char* p = begin; p != end; ++p)
            if (*p == '&' || *p == '\r' || *p == '\n' || *p == '\t') {
                first = p;
                break;
            }
    } else if (end - begin <= 64) {
        for (char* p = begin; p != end; ++p)
            if (*p == '&' || *p == '\r') {
                first = p;
                break;
            }
    } else {
        const std::size_t length = static_cast<std::size_t>(end - begin);
        if (auto* amp = static_cast<char*>(std::memchr(begin, '&', length))) first = amp;
        if (auto* cr = static_cast<char*>(std::memchr(begin, '\r', static_cast<std::size_t>(first - begin))))
            first = cr;
    }
    if (first == end) return static_cast<std::size_t>(end - begin);

    char* out = first;
    for (char* in = first; in != end;) {
        const char c = *in;
        if (c == '&') {
            char* semi = static_cast<char*>(
                std::memchr(in, ';', static_cast<std::size_t>(std::min<std::ptrdiff_t>(end - in, 12))));
            if (!semi) fail("an entity reference is not terminated by \";\"");
            const std::string_view name(in + 1, static_cast<std::size_t>(semi - in - 1));
            if (name == "lt") *out++ = '<';
            else if (name == "gt") *out++ = '>';
            else if (name == "amp") *out++ = '&';
            else if (name == "quot") *out++ = '"';
            else if (name == "apos") *out++ = '\'';
            else if (name.size() >= 2 && name[0] == '#') {
                const bool hex = name[1] == 'x';
                const std::string_view digits = name.substr(hex ? 2 : 1);
                if (digits.empty()) fail("a character reference has no digits");
                std::uint32_t cp = 0;
                for (char d : digits) {
                    std::uint32_t v;
                    if (d >= '0' && d <= '9') v = static_cast<std::uint32_t>(d - '0');
                    else if (hex && d >= 'a' && d <= 'f') v = static_cast<std::uint32_t>(d - 'a' + 10);
                    else if (hex && d >= 'A' && d <= 'F') v = static_cast<std::uint32_t>(d - 'A' + 10);
                    else fail("the character reference \"&" + std::string(name) + ";\" is malformed");
                    cp = cp * (hex ? 16 : 10) + v;
                    if (cp > 0x10FFFF) fail("the character reference \"&" + std::string(name) + ";\" is out of range");
                }
                if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF))
                    fail("the character reference \"&" + std::string(name) + ";\" names no character");
                out = appendUtf8(out, cp);
            } else {
                // Only the five predefined entities exist: a document without a DTD defines no others.
                fail("the entity \"&" + std::string(name) + ";\" is not defined");
            }
            in = semi + 1;
        } else if (c == '\r') {
            ++in;
            if (in != end && *in == '\n') ++in;
            *out++ = attribute ? ' ' : '\n';
        } else if (attribute && (c == '\n' || c == '\t')) {
            *out++ = ' ';
            ++in;
        } else {
            *out++ = c;
            ++in;
        }
    }
    return static_cast<std::size_t>(out - begin);
}

bool XmlPullParser::skipUntil(std::string_view terminator, std::size_t from, std::size_t& after) {
    const char* hay = buffer_.data() + from;
    const std::size_t length = end_ - from;
    const std::string_view view(hay, length);
    const std::size_t at = view.find(terminator);
    if (at == std::string_view::npos) return false;
    after = from + at + terminator.size();
    return true;
}

XmlPullParser::Event XmlPullParser::next() {
    if (pendingEnd_) {
        pendingEnd_ = false;
        attributeCount_ = 0;
        popElement();
        return Event::EndElement;
    }
    attributeCount_ = 0;
    for (;;) {
        if (pos_ >= end_ || !started_) {
            if (!refill(pos_)) {
                if (depth_ > 0) fail("the part ends before its elements are closed; it is truncated");
                if (!rootClosed_) fail("the part holds no XML element");
                return Event::EndOfDocument;
            }
            continue;
        }
        char* const base = buffer_.data();
        if (base[pos_] == '<') {
            Event event;
            if (pos_ + 1 >= end_) {
                if (!refill(pos_)) fail("the part ends inside a tag; it is truncated");
                continue;
            }
            const char kind = base[pos_ + 1];
            if (kind == '/') {
                event = parseEndTag();
                if (event == Event::EndOfDocument) continue;  // needed more input
                return event;
            }
            if (kind == '?') {
                std::size_t after;
                if (!skipUntil("?>", pos_ + 2, after)) {
                    if (!refill(pos_)) fail("a processing instruction is not closed");
                    continue;
                }
                pos_ = after;
                continue;
            }
            if (kind == '!') {
                const std::string_view rest(base + pos_, end_ - pos_);
                if (rest.size() < 9 && !inputDone_) {
                    if (refill(pos_)) continue;
                }
                const std::string_view restNow(buffer_.data() + pos_, end_ - pos_);
                if (restNow.starts_with("<!--")) {
                    std::size_t after;
                    if (!skipUntil("-->", pos_ + 4, after)) {
                        if (!refill(pos_)) fail("a comment is not closed");
                        continue;
                    }
                    pos_ = after;
                    continue;
                }
                if (restNow.starts_with("<![CDATA[")) {
                    std::size_t after;
                    if (!skipUntil("]]>", pos_ + 9, after)) {
                        if (!refill(pos_)) fail("a CDATA section is not closed");
                        continue;
                    }
                    if (depth_ == 0) fail("a CDATA section lies outside the document element");
                    text_ = std::string_view(buffer_.data() + pos_ + 9, after - 3 - (pos_ + 9));
                    pos_ = after;
                    return Event::Text;
                }
                if (restNow.starts_with("<!DOCTYPE"))
                    fail("the part declares a document type (DTD); workbook parts never do, so it is refused");
                fail("unknown markup starting with \"<!\"");
            }
            std::size_t cursor = pos_ + 1;
            if (!scanStartTag(cursor)) {
                if (!refill(pos_)) fail("the part ends inside a tag; it is truncated");
                continue;
            }
            return Event::StartElement;
        }
        // Character data up to the next tag.
        const char* lt = findChar(base + pos_, base + end_, '<');
        if (!lt) {
            if (refill(pos_)) continue;
            lt = buffer_.data() + end_;
        }
        char* begin = buffer_.data() + pos_;
        char* stop = buffer_.data() + (lt - buffer_.data());
        const std::size_t textEnd = static_cast<std::size_t>(stop - buffer_.data());
        if (depth_ == 0) {
            for (char* p = begin; p != stop; ++p)
                if (!isSpace(*p)) fail("text lies outside the document element");
            pos_ = textEnd;
            continue;
        }
        const std::size_t length = decode(begin, stop, false);
        text_ = std::string_view(begin, length);
        pos_ = textEnd;
        return Event::Text;
    }
}

void XmlPullParser::popElement() {
    --depth_;
    if (!bindings_.empty() && bindings_.back().depth > depth_) {
        while (!bindings_.empty() && bindings_.back().depth > depth_) bindings_.pop_back();
        bindingsChanged();
    }
    openNames_.resize(openNameStarts_.back());
    openNameStarts_.pop_back();
    if (depth_ == 0) rootClosed_ = true;
}

void XmlPullParser::bindingsChanged() {
    prefixesCached_ = 0;
    attributeNames_.clear();
    elementNames_.clear();
    defaultNs_ = kNoNamespace;
    for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it)
        if (it->prefix.empty()) {
            defaultNs_ = it->ns;
            break;
        }
}

inline std::size_t XmlPullParser::plainEndTagAt(std::size_t at) const {
    const std::string_view open = std::string_view(openNames_).substr(openNameStarts_.back());
    const std::size_t length = open.size() + 3;
    const char* const p = buffer_.data() + at;
    if (end_ - at < length || p[0] != '<' || p[1] != '/' || p[length - 1] != '>' ||
        !sameBytes(p + 2, open.data(), open.size()))
        return 0;
    return length;
}

XmlPullParser::Event XmlPullParser::parseEndTag() {
    char* const base = buffer_.data();
    // The usual end tag spells the open element's name and closes at once: one compare then,
    // rather than a scan for the ">" and a compare.
    if (depth_ > 0) {
        if (const std::size_t length = plainEndTagAt(pos_)) {
            const std::string_view open = std::string_view(openNames_).substr(openNameStarts_.back());
            const std::size_t nameBegin = pos_ + 2;
            std::size_t colon = 0;
            while (colon < open.size() && open[colon] != ':') ++colon;
            if (colon == open.size()) {
                ns_ = resolve({}, false);
                local_ = std::string_view(base + nameBegin, open.size());
            } else {
                ns_ = resolve(std::string_view(base + nameBegin, colon), false);
                local_ = std::string_view(base + nameBegin + colon + 1, open.size() - colon - 1);
            }
            popElement();
            pos_ += length;
            return Event::EndElement;
        }
    }
    const char* gt = findChar(base + pos_ + 2, base + end_, '>');
    if (!gt) {
        if (!refill(pos_)) fail("the part ends inside an end tag; it is truncated");
        return Event::EndOfDocument;
    }
    std::size_t nameEnd = static_cast<std::size_t>(gt - base);
    while (nameEnd > pos_ + 2 && isSpace(base[nameEnd - 1])) --nameEnd;
    const std::string_view name(base + pos_ + 2, nameEnd - pos_ - 2);
    if (depth_ == 0) fail("the end tag </" + std::string(name) + "> closes no element");
    const std::string_view open = std::string_view(openNames_).substr(openNameStarts_.back());
    if (!sameName(name, open))
        fail("the end tag </" + std::string(name) + "> does not match the open element <" + std::string(open) + ">");
    const std::size_t colon = name.find(':');
    if (colon == std::string_view::npos) {
        ns_ = resolve({}, false);
        local_ = name;
    } else {
        ns_ = resolve(name.substr(0, colon), false);
        local_ = name.substr(colon + 1);
    }
    popElement();
    pos_ = static_cast<std::size_t>(gt - base) + 1;
    return Event::EndElement;
}

bool XmlPullParser::scanStartTag(std::size_t& cursor) {
    const char* const base = buffer_.data();
    const std::size_t nameBegin = cursor;
    std::size_t colon = 0;
    scanName(base, end_, cursor, colon);
    if (cursor >= end_) return false;
    const std::size_t nameEnd = cursor;
    if (nameEnd == nameBegin) fail("a tag has no name");
    raw_.clear();
    for (;;) {
        while (cursor < end_ && isSpace(base[cursor])) ++cursor;
        if (cursor >= end_) return false;
        const char c = base[cursor];
        if (c == '>') {
            finishStartTag(nameBegin, nameEnd, colon, false);
            pos_ = cursor + 1;
            return true;
        }
        if (c == '/') {
            if (cursor + 1 >= end_) return false;
            if (base[cursor + 1] != '>') fail("a \"/\" inside a tag is not followed by \">\"");
            finishStartTag(nameBegin, nameEnd, colon, true);
            pos_ = cursor + 2;
            return true;
        }
        const std::size_t attributeBegin = cursor;
        std::size_t attributeColon = 0;
        scanName(base, end_, cursor, attributeColon);
        const std::size_t attributeEnd = cursor;
        if (attributeEnd == attributeBegin) fail("a tag holds an unexpected character");
        while (cursor < end_ && isSpace(base[cursor])) ++cursor;
        if (cursor >= end_) return false;
        if (base[cursor] != '=') fail("an attribute has no value");
        ++cursor;
        while (cursor < end_ && isSpace(base[cursor])) ++cursor;
        if (cursor >= end_) return false;
        const char quote = base[cursor];
        if (quote != '"' && quote != '\'') fail("an attribute value is not quoted");
        const char* close = nullptr;
        bool plain = true;
        for (const char* p = base + cursor + 1; p != base + end_; ++p) {
            const std::uint8_t k = kValueClass[static_cast<unsigned char>(*p)];
            if (k == 0) continue;
            if (*p == quote) {
                close = p;
                break;
            }
            if (k == 1) plain = false;
        }
        if (!close) return false;
        const std::size_t valueBegin = cursor + 1;
        const std::size_t valueEnd = static_cast<std::size_t>(close - base);
        cursor = valueEnd + 1;
        if (cursor < end_ && !isSpace(base[cursor]) && base[cursor] != '>' && base[cursor] != '/')
            fail("attributes are not separated by white space");
        if (raw_.size() >= kMaxXmlAttributes)
            throw LimitExceeded("An XML element in the part has more than " + std::to_string(kMaxXmlAttributes) +
                                    " attributes",
                                part_ + ", byte " + std::to_string(consumedBefore_ + pos_));
        // Field by field from registers: a whole struct built on the stack and copied in stalls
        // on store forwarding, once per attribute.
        RawAttribute& a = raw_.emplace_back();
        a.nameBegin = attributeBegin;
        a.nameEnd = attributeEnd;
        a.colon = attributeColon;
        a.valueBegin = valueBegin;
        a.valueEnd = valueEnd;
        a.plain = plain;
    }
}

void XmlPullParser::finishStartTag(std::size_t nameBegin, std::size_t nameEnd, std::size_t colon, bool selfClosing) {
    char* const base = buffer_.data();
    if (rootClosed_) fail("an element follows the end of the document element");
    if (depth_ >= kMaxXmlDepth)
        throw LimitExceeded("The XML in the part nests deeper than " + std::to_string(kMaxXmlDepth) + " elements",
                            part_ + ", byte " + std::to_string(consumedBefore_ + pos_));
    ++depth_;
    openNameStarts_.push_back(openNames_.size());
    openNames_.append(base + nameBegin, nameEnd - nameBegin);

    if (attributes_.size() < raw_.size()) attributes_.resize(raw_.size());
    attributeCount_ = 0;
    // Declarations first: they apply to the element's own name and attributes.
    for (const RawAttribute& a : raw_) {
        const std::string_view name(base + a.nameBegin, a.nameEnd - a.nameBegin);
        if (!isDeclaration(name)) continue;
        const std::size_t length = decode(base + a.valueBegin, base + a.valueEnd, true);
        const std::string_view uri(base + a.valueBegin, length);
        std::string prefix = name.size() > 5 ? std::string(name.substr(6)) : std::string();
        bindings_.push_back(Binding{std::move(prefix), vocabulary_.find(uri), depth_});
        bindingsChanged();
    }
    for (const RawAttribute& a : raw_) {
        const std::string_view name(base + a.nameBegin, a.nameEnd - a.nameBegin);
        if (isDeclaration(name)) continue;
        XmlAttribute& out = attributes_[attributeCount_++];
        if (a.colon) {
            out.ns = resolve(std::string_view(base + a.nameBegin, a.colon - a.nameBegin), true);
            out.local = std::string_view(base + a.colon + 1, a.nameEnd - a.colon - 1);
        } else {
            out.ns = kNoNamespace;
            out.local = name;
        }
        const std::size_t length =
            a.plain ? a.valueEnd - a.valueBegin : decode(base + a.valueBegin, base + a.valueEnd, true);
        out.value = std::string_view(base + a.valueBegin, length);
    }
    if (colon) {
        ns_ = resolve(std::string_view(base + nameBegin, colon - nameBegin), false);
        local_ = std::string_view(base + colon + 1, nameEnd - colon - 1);
    } else {
        ns_ = resolve({}, false);
        local_ = std::string_view(base + nameBegin, nameEnd - nameBegin);
    }
    pendingEnd_ = selfClosing;
}

void XmlPullParser::skipElement() {
    const std::size_t target = depth_ - 1;
    for (;;) {
        const Event e = next();
        if (e == Event::EndElement && depth_ == target) return;
        if (e == Event::EndOfDocument) return;
    }
}

void XmlPullParser::readElementText(std::string& into) {
    if (pendingEnd_) {
        next();
        return;
    }
    // The common case, plain text then the element's own end tag, in one step: every cell
    // value goes through here.
    if (depth_ > 0 && pos_ < end_) {
        char* const base = buffer_.data();
        const char* lt = findChar(base + pos_, base + end_, '<');
        if (lt) {
            const std::size_t at = static_cast<std::size_t>(lt - base);
            if (const std::size_t endTag = plainEndTagAt(at)) {
                const std::size_t length = decode(base + pos_, base + at, false);
                into.append(base + pos_, length);
                pos_ = at + endTag;
                popElement();
                return;
            }
        }
    }
    const std::size_t target = depth_ - 1;
    for (;;) {
        const Event e = next();
        if (e == Event::Text) into.append(text_);
        else if (e == Event::StartElement) skipElement();
        else if (e == Event::EndElement && depth_ == target) return;
        else if (e == Event::EndOfDocument) return;
    }
}

}  // namespace carrowind::engine::xml

namespace carrowind::engine::xml {

namespace {

#if defined(__SSE2__)
// The bytes of a 16-byte window equal to `a`, `b` or `c`, or below `below`.
inline std::uint32_t bytesOf(const char* p, char a, char b, char c, char below) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(static_cast<char>(below - 1))), v);
    const __m128i ab = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(a)), _mm_cmpeq_epi8(v, _mm_set1_epi8(b)));
    const __m128i hits = _mm_or_si128(ab, _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(c)), control));
    return static_cast<std::uint32_t>(_mm_movemask_epi8(hits));
}
#endif

// The first byte from `p` equal to `stop`, or null when `end`, or a byte equal to `a` or `b`
// or below `below`, comes first: a value's closing quote or a text's "<", with what next()
// decodes, or a byte seldom seen there, sent to next().
inline const char* plainUntil(const char* p, const char* end, char stop, char a, char b, char below) {
#if defined(__SSE2__)
    // Sixteen bytes a step: a cell's values and texts run to a few bytes or a few dozen.
    while (end - p >= 16) {
        const std::uint32_t found = bytesOf(p, stop, a, b, below);
        if (found != 0) {
            const char* at = p + __builtin_ctz(found);
            return *at == stop ? at : nullptr;
        }
        p += 16;
    }
#endif
    for (; p != end; ++p) {
        if (*p == stop) return p;
        if (*p == a || *p == b || static_cast<unsigned char>(*p) < static_cast<unsigned char>(below)) return nullptr;
    }
    return nullptr;
}

// Passes a tag's attributes in their plainest form, from just after the name to the ">" or "/>"
// (left at *at). Anything else, or the end of the buffer, gives false.
template <typename Take>
bool passPlainAttributes(const char*& at, const char* end, Take take) {
    const char* p = at;
    for (;;) {
        while (p != end && isSpace(*p)) ++p;
        if (p == end) return false;
        if (*p == '>' || *p == '/') break;
        const char* name = p;
        while (p != end && !isNameStop(*p)) {
            if (*p == ':') return false;
            ++p;
        }
        if (p == name || p == end || *p != '=') return false;
        if (isDeclaration(std::string_view(name, static_cast<std::size_t>(p - name)))) return false;
        const std::string_view local(name, static_cast<std::size_t>(p - name));
        if (++p == end) return false;
        const char quote = *p;
        if (quote != '"' && quote != '\'') return false;
        const char* value = ++p;
        // A tab or line break in a value is normalised to a space, a reference replaced: not plain.
        p = plainUntil(p, end, quote, '&', '&', '\x0E');
        if (!p) return false;
        if (!take(local, std::string_view(value, static_cast<std::size_t>(p - value)))) return false;
        ++p;
        if (p != end && !isSpace(*p) && *p != '>' && *p != '/') return false;
    }
    at = p;
    return true;
}

// The same, keeping the attributes in `into`; false when there are more than it holds.
template <std::size_t N>
bool passAttributesInto(const char*& at, const char* end, std::array<XmlAttribute, N>& into, std::size_t& count) {
    count = 0;
    return passPlainAttributes(at, end, [&](std::string_view name, std::string_view value) {
        if (count == N) return false;
        into[count++] = XmlAttribute{kNoNamespace, name, value};
        return true;
    });
}

// Passes "</name" and the ">" after optional white space; false on anything else.
// Inlined: it closes every cell and every value, and the call cost as much as the compare.
#if defined(__GNUC__)
[[gnu::always_inline]]
#endif
inline bool
passEndTag(const char*& at, const char* end, std::string_view name) {
    const char* p = at;
    if (static_cast<std::size_t>(end - p) < name.size() + 3 || p[0] != '<' || p[1] != '/' ||
        !sameBytes(p + 2, name.data(), name.size()))
        return false;
    p += 2 + name.size();
    if (*p == '>') {  // the usual end tag, without white space before its ">"
        at = p + 1;
        return true;
    }
    while (p != end && isSpace(*p)) ++p;
    if (p == end || *p != '>') return false;
    at = p + 1;
    return true;
}

}  // namespace

std::string_view XmlPullParser::buffered(Ns ns) const {
    if (pendingEnd_ || !started_ || depth_ == 0 || depth_ + 2 >= kMaxXmlDepth || defaultNs_ != ns) return {};
    return std::string_view(buffer_.data() + pos_, end_ - pos_);
}

void XmlPullParser::openPlainElement(std::string_view name) {
    ++depth_;
    openNameStarts_.push_back(openNames_.size());
    openNames_.append(name);
}

bool XmlPullParser::closePlainElement() {
    if (pendingEnd_ || depth_ == 0) return false;
    const std::size_t length = plainEndTagAt(pos_);
    if (length == 0) return false;
    popElement();
    pos_ += length;
    return true;
}

bool XmlPullParser::readFlatElement(Ns ns, std::string_view local, FlatElement& out) {
    if (pendingEnd_ || !started_ || depth_ == 0 || depth_ + 2 >= kMaxXmlDepth || defaultNs_ != ns) return false;
    const char* const base = buffer_.data();
    const char* const end = base + end_;
    const char* p = base + pos_;
    while (p != end && isSpace(*p)) ++p;
    if (static_cast<std::size_t>(end - p) < local.size() + 2 || p[0] != '<' ||
        !sameName(std::string_view(p + 1, local.size()), local) || !isNameStop(p[1 + local.size()]))
        return false;
    p += 1 + local.size();
    if (!passAttributesInto(p, end, out.attributes, out.attributeCount)) return false;
    out.childCount = 0;
    if (*p == '/') {
        if (p + 1 == end || p[1] != '>') return false;
        pos_ = static_cast<std::size_t>(p + 2 - base);
        return true;
    }
    ++p;  // the ">"
    for (;;) {
        while (p != end && isSpace(*p)) ++p;
        if (end - p < 2 || *p != '<') return false;
        if (p[1] == '/') {
            if (!passEndTag(p, end, local)) return false;
            pos_ = static_cast<std::size_t>(p - base);
            return true;
        }
        if (out.childCount == FlatElement::kMaxChildren) return false;
        const char* name = ++p;
        while (p != end && !isNameStop(*p)) {
            if (*p == ':' || *p == '!' || *p == '?') return false;
            ++p;
        }
        if (p == name || p == end) return false;
        FlatElement::Child& child = out.children[out.childCount++];
        child.local = std::string_view(name, static_cast<std::size_t>(p - name));
        if (!passAttributesInto(p, end, child.attributes, child.attributeCount)) return false;
        if (*p == '/') {
            if (p + 1 == end || p[1] != '>') return false;
            child.text = {};
            p += 2;
            continue;
        }
        const char* text = ++p;
        p = plainUntil(p, end, '<', '&', '\r', '\x01');
        if (!p) return false;
        child.text = std::string_view(text, static_cast<std::size_t>(p - text));
        if (!passEndTag(p, end, child.local)) return false;
    }
}

}  // namespace carrowind::engine::xml

namespace carrowind::engine::xml {

namespace {

#if defined(__SSE2__)
// The bytes of a name's 32-byte window that may end it, and its colons. Bytes up to ","
// (white space, quotes and a few bytes names seldom hold), "/" and "<" to ">": four compares
// where testing every stop takes eleven. A candidate that is no stop is left to the byte loop.
inline std::uint32_t nameStops(const char* p, std::uint32_t& colons) {
    std::uint32_t stops = 0;
    colons = 0;
    for (int half = 0; half < 2; ++half) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * half));
        const __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x2C)), v);
        const __m128i slash = _mm_cmpeq_epi8(v, _mm_set1_epi8('/'));
        const __m128i angle = _mm_sub_epi8(v, _mm_set1_epi8('<'));
        const __m128i angles = _mm_cmpeq_epi8(_mm_min_epu8(angle, _mm_set1_epi8(2)), angle);
        const auto mask = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(low, slash), angles)));
        stops |= mask << (16 * half);
        colons |= static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(':')))) << (16 * half);
    }
    return stops;
}

#endif

// The end of the name at `p` (its first stop, or `end`); `colon` gets its first colon or null.
// One window's test for the usual name, whatever its length up to 31 bytes, so that no loop
// exit depends on it.
inline const char* nameEnd(const char* p, const char* end, const char*& colon) {
    colon = nullptr;
#if defined(__SSE2__)
    if (end - p >= 32) {
        std::uint32_t colons;
        const std::uint32_t stops = nameStops(p, colons);
        if (stops != 0) {
            const int at = __builtin_ctz(stops);
            if (kNameClass[static_cast<unsigned char>(p[at])] == 2) {
                colons &= (1u << at) - 1;
                if (colons != 0) colon = p + __builtin_ctz(colons);
                return p + at;
            }
        }
    }
#endif
    for (; p != end; ++p) {
        const std::uint8_t k = kNameClass[static_cast<unsigned char>(*p)];
        if (k == 2) break;
        if (k == 1 && !colon) colon = p;
    }
    return p;
}

// Passes white space; false at the end of the buffer.
inline bool passSpace(const char*& p, const char* end) {
    while (p != end && isSpace(*p)) ++p;
    return p != end;
}

}  // namespace

// Inlined into its three callers, the window's constants are loaded once per element.
#if defined(__GNUC__)
[[gnu::always_inline]]
#endif
inline bool
XmlPullParser::passQualifiedName(const char*& at, const char* end, bool isAttribute, Ns& ns,
                                 std::string_view& local) const {
    const char* const name = at;
    const char* colon;
    const char* const p = nameEnd(at, end, colon);
    if (p == end || p == name) return false;
    if (!colon) {
        // "xmlns" declares the default namespace: next() applies it before anything else.
        if (isAttribute && isDeclaration(std::string_view(name, static_cast<std::size_t>(p - name)))) return false;
        ns = isAttribute ? kNoNamespace : defaultNs_;
        local = std::string_view(name, static_cast<std::size_t>(p - name));
        at = p;
        return true;
    }
    if (colon == name || colon + 1 == p) return false;
    const std::string_view prefix(name, static_cast<std::size_t>(colon - name));
    if (isAttribute && isDeclaration(prefix)) return false;
    bool found = false;
    if (prefix.size() <= 8) {
        const std::uint64_t key = prefixKey(prefix);
        for (std::size_t i = 0; i < prefixesCached_; ++i)
            if (prefixCache_[i].key == key && prefixCache_[i].size == prefix.size()) {
                ns = prefixCache_[i].ns;
                found = true;
                // A hit moves a slot forward: the few prefixes of the cells come to the front.
                if (i > 0) std::swap(prefixCache_[i], prefixCache_[i - 1]);
                break;
            }
    }
    if (!found) {
        // Only a bound prefix is resolved here: an unbound one is next()'s to report.
        auto boundHere = [&](const Binding& b) { return sameName(b.prefix, prefix); };
        if (!sameName(prefix, "xml") && std::none_of(bindings_.begin(), bindings_.end(), boundHere)) return false;
        ns = resolveUncached(prefix);
    }
    local = std::string_view(colon + 1, static_cast<std::size_t>(p - colon - 1));
    at = p;
    return true;
}

// Whether the slot's name starts the window at `at`.
inline bool XmlPullParser::NameCache::Slot::starts(const char* at) const {
#if defined(__SSE2__)
    const auto* window = reinterpret_cast<const __m128i*>(at);
    const auto* own = reinterpret_cast<const __m128i*>(bytes.data());
    const auto low =
        static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(window), _mm_load_si128(own))));
    const auto high = static_cast<std::uint32_t>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(window + 1), _mm_load_si128(own + 1))));
    return ((low | high << 16) & mask) == mask;
#else
    return std::memcmp(at, bytes.data(), size) == 0;
#endif
}

template <class Ends>
inline bool XmlPullParser::NameCache::pass(const char*& at, const char* end, Ns& ns, std::string_view& local,
                                           Ends ends) {
    // The window and the byte after the longest name lie inside the buffer.
    if (end - at <= 32) return false;
    auto matches = [&](std::uint8_t i) { return ends(at[slots_[i].size]) && slots_[i].starts(at); };
    std::uint8_t hit = after_[last_];
    if (hit >= cached_ || !matches(hit)) {
        hit = 0;
        while (hit < cached_ && (hit == after_[last_] || !matches(hit))) ++hit;
        if (hit == cached_) return false;
        after_[last_] = hit;
    }
    last_ = hit;
    const Slot& slot = slots_[hit];
    ns = slot.ns;
    local = std::string_view(at + slot.localAt, slot.size - slot.localAt);
    at += slot.size;
    return true;
}

void XmlPullParser::NameCache::add(const char* name, const char* nameEnd, Ns ns, std::string_view local) {
    const auto size = static_cast<std::size_t>(nameEnd - name);
    if (size > 32) return;
    const std::uint8_t taken = cached_ < kSlots ? cached_++ : evicted_++ % kSlots;
    Slot& slot = slots_[taken];
    slot.bytes.fill(0);
    std::memcpy(slot.bytes.data(), name, size);
    slot.mask = size == 32 ? ~std::uint32_t{0} : (std::uint32_t{1} << size) - 1;
    slot.size = static_cast<std::uint8_t>(size);
    slot.localAt = static_cast<std::uint8_t>(local.data() - name);
    slot.ns = ns;
    after_[last_] = taken;
    last_ = taken;
}

inline bool XmlPullParser::passElementName(const char*& at, const char* end, Ns& ns, std::string_view& local) const {
    if (elementNames_.pass(at, end, ns, local, [](char c) { return isSpace(c) || c == '>' || c == '/'; })) return true;
    const char* const name = at;
    if (!passQualifiedName(at, end, false, ns, local)) return false;
    elementNames_.add(name, at, ns, local);
    return true;
}

inline bool XmlPullParser::passAttributeName(const char*& at, const char* end, Ns& ns, std::string_view& local) const {
    if (attributeNames_.pass(at, end, ns, local, [](char c) { return c == '='; })) return true;
    const char* const name = at;
    if (!passQualifiedName(at, end, true, ns, local) || *at != '=') return false;
    attributeNames_.add(name, at, ns, local);
    return true;
}

template <std::size_t N>
bool XmlPullParser::passQualifiedAttributes(const char*& at, const char* end, std::array<XmlAttribute, N>& into,
                                            std::size_t& count) const {
    const char* p = at;
    count = 0;
    attributeNames_.startTag();
    for (;;) {
        if (!passSpace(p, end)) return false;
        if (*p == '>' || *p == '/') break;
        if (count == N) return false;
        XmlAttribute& a = into[count++];
        if (!passAttributeName(p, end, a.ns, a.local) || ++p == end) return false;
        const char quote = *p;
        if (quote != '"' && quote != '\'') return false;
        const char* const value = ++p;
        // A reference or white space to replace: next() decodes those.
        p = plainUntil(p, end, quote, '&', '&', '\x0E');
        if (!p) return false;
        a.value = std::string_view(value, static_cast<std::size_t>(p - value));
        ++p;
        if (p != end && !isSpace(*p) && *p != '>' && *p != '/') return false;
    }
    at = p;
    return true;
}

bool XmlPullParser::readQualifiedFlatElement(QualifiedFlatElement& out) {
    if (pendingEnd_ || !started_ || depth_ == 0 || depth_ + 2 >= kMaxXmlDepth) return false;
    const char* const base = buffer_.data();
    const char* const end = base + end_;
    const char* p = base + pos_;
    if (!passSpace(p, end) || end - p < 2 || p[0] != '<' || p[1] == '/' || p[1] == '!' || p[1] == '?') return false;
    const char* const name = ++p;
    if (!passElementName(p, end, out.ns, out.local)) return false;
    const std::string_view qualified(name, static_cast<std::size_t>(p - name));
    if (!passQualifiedAttributes(p, end, out.attributes, out.attributeCount)) return false;
    out.childCount = 0;
    if (*p == '/') {
        if (p + 1 == end || p[1] != '>') return false;
        pos_ = static_cast<std::size_t>(p + 2 - base);
        return true;
    }
    ++p;  // the ">"
    for (;;) {
        if (!passSpace(p, end) || end - p < 2 || *p != '<') return false;
        if (p[1] == '/') {
            if (!passEndTag(p, end, qualified)) return false;
            pos_ = static_cast<std::size_t>(p - base);
            return true;
        }
        if (out.childCount == QualifiedFlatElement::kMaxChildren || p[1] == '!' || p[1] == '?') return false;
        QualifiedFlatElement::Child& child = out.children[out.childCount++];
        const char* const childName = ++p;
        if (!passElementName(p, end, child.ns, child.local)) return false;
        const std::string_view childQualified(childName, static_cast<std::size_t>(p - childName));
        if (!passQualifiedAttributes(p, end, child.attributes, child.attributeCount)) return false;
        if (*p == '/') {
            if (p + 1 == end || p[1] != '>') return false;
            child.text = {};
            p += 2;
            continue;
        }
        const char* const text = ++p;
        p = plainUntil(p, end, '<', '&', '\r', '\x01');
        if (!p) return false;
        child.text = std::string_view(text, static_cast<std::size_t>(p - text));
        if (!passEndTag(p, end, childQualified)) return false;
    }
}

}  // namespace carrowind::engine::xml
