// A patch file's text read as the JSON parser's events: a block of the file at a time, by a plain reader of our
// own or by the JSON library's lexer.
#include "patch/patchtext.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace kvo_patch {

namespace {

// Reads up to a block of the file into `block`: from `place` when one is given (the file's own place unmoved), else
// from the file's place. Answers the bytes read; 0 at the end or on a failed read, where the text then ends, as a
// text read whole that stopped at the failure would.
size_t read_block(int fd, std::vector<char> &block, off_t place = -1)
{
    ssize_t n;
    while ((n = place < 0 ? read(fd, block.data(), block.size()) : pread(fd, block.data(), block.size(), place)) < 0 &&
           errno == EINTR) {
    }
    return n > 0 ? (size_t)n : 0;
}

bool blank(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// Whether the characters of a text, taken one by one, stand inside a JSON text (its quotes included) or outside.
struct TextPlace {
    bool in_text = false, escaped = false;

    // Takes the next character; answers whether it stands outside a text.
    bool outside(char c)
    {
        if (!in_text) {
            in_text = c == '"';
            return !in_text;
        }
        if (escaped)
            escaped = false;
        else if (c == '\\')
            escaped = true;
        else if (c == '"')
            in_text = false;
        return false;
    }
};

// The values of the list the reader stands in past the file place `from` (just after a value of it), counted as
// the commas before the list's end that stand outside texts and the objects standing for atoms; what follows the
// end or the file's end is not read. A value takes at least one byte that is neither a comma nor a blank, so no
// more are counted than there are such bytes: commas that hold no value make no room. Most of a long list is
// numbers, with a text now and then: the bytes up to the next text are taken at once where no list or object
// opens or closes among them.
size_t values_ahead(int fd, size_t from)
{
    std::vector<char> block(1 << 16);
    size_t count = 0, depth = 0, held = 0; // held: bytes that could belong to a value
    TextPlace text;
    for (size_t place = from;;) {
        const size_t n = read_block(fd, block, (off_t)place);
        if (!n)
            return std::min(count, held);
        place += n;
        const char *p = block.data(), *const end = p + n;
        while (p < end) {
            if (text.in_text) {
                const char *const first = p;
                while (p < end && text.in_text)
                    text.outside(*p++);
                held += (size_t)(p - first);
                continue;
            }
            const char *const quote = (const char *)memchr(p, '"', (size_t)(end - p));
            const char *const stop = quote ? quote : end;
            size_t commas = 0, empty = 0;
            unsigned char nested = 0;
            for (const char *q = p; q < stop;) {
                // Counted 255 bytes at a time in a byte, which the compiler takes many bytes at once.
                const char *const part = q + std::min<size_t>(255, (size_t)(stop - q));
                unsigned char some = 0, none = 0;
                for (; q < part; q++) {
                    some += *q == ',';
                    // blanks, and the control characters no JSON holds outside a text, with the commas
                    none += ((unsigned char)*q <= ' ') + (*q == ',');
                    nested |= (*q == '[') | (*q == ']') | (*q == '{') | (*q == '}');
                }
                commas += some;
                empty += none;
            }
            held += (size_t)(stop - p) - empty;
            if (!nested) {
                count += depth == 0 ? commas : 0;
            } else {
                for (const char *q = p; q < stop; q++) {
                    if (*q == ',') {
                        count += depth == 0;
                    } else if (*q == '[' || *q == '{') {
                        depth++;
                    } else if (*q == ']' || *q == '}') {
                        if (depth-- == 0)
                            return std::min(count, held);
                    }
                }
            }
            p = stop;
            if (quote)
                text.outside(*p++); // its opening quote
        }
    }
}

// The patch file read a block at a time, as the characters the parser asks for one by one. A run of blanks
// outside a text reaches the parser as its first blank alone: the parser reads a run as one, and passing over
// the indentation of a saved patch (most of its bytes) here costs a fraction of what the parser would spend on
// it. So that the parser's place in what it read can be told as a place in the file, the file places of the
// last characters handed out are kept.
struct FileText {
    explicit FileText(int fd) : fd(fd) {}

    int fd;
    std::vector<char> block = std::vector<char>(1 << 16);
    size_t at = 0, end = 0;
    size_t block_place = 0; // the file place of block[0]
    TextPlace texts;
    size_t handed = 0;                   // characters handed to the parser
    std::array<size_t, 4> last_places{}; // file places of the last ones, by `handed` modulo 4

    // The next block; none after the end or a failed read.
    void next()
    {
        block_place += end;
        at = 0;
        end = read_block(fd, block);
    }
    bool done() const { return at == end; }
    void step()
    {
        if (++at == end)
            next();
    }
    // Hands out the character at `at` and moves to the next one the parser needs.
    void hand_out()
    {
        const char c = block[at];
        last_places[handed++ % 4] = block_place + at;
        step();
        if (texts.outside(c) && blank(c))
            while (!done() && blank(block[at]))
                step();
    }
    // The file place, counted from 1, of the parser's place `n` (counted from 1 over the characters handed out,
    // and one more for the end it reads): the parser stands at most one character behind the last it was handed.
    size_t file_place(size_t n) const
    {
        if (n > handed)
            return block_place + end + (n - handed);
        return n + 4 > handed && n > 0 ? last_places[(n - 1) % 4] + 1 : n;
    }
};

struct FileChars {
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char *;
    using reference = char;

    FileText *text; // null for the end

    bool done() const { return !text || text->done(); }
    // The library's lexer takes a NUL for the end of its input, which would make a patch followed by a NUL and
    // anything after it whole. No JSON holds a control character outside a text, nor one unescaped inside it, so
    // a NUL reaches the lexer as another one: refused at its place as the text that is no JSON it is.
    value_type operator*() const
    {
        const char c = text->block[text->at];
        return c ? c : '\x01';
    }
    FileChars &operator++()
    {
        text->hand_out();
        return *this;
    }
    bool operator==(const FileChars &o) const { return done() == o.done(); }
    bool operator!=(const FileChars &o) const { return done() != o.done(); }
};

// A saved patch is mostly lists of small integers, which the JSON library's lexer reads a character at a time
// into a text and then converts. This reader takes the plain form a saved patch has (numbers, texts without
// escapes or bytes past ASCII, the three words, blanks) straight from the file's blocks and hands the reader the
// same events the library would. At anything else, and at anything that is no JSON, it gives up, and the file is
// read again from its start by the library, whose reading (and where it finds the text is no JSON) then holds.
class PlainJson {
public:
    enum Result { READ, UNSURE };

    explicit PlainJson(int fd) : fd(fd) {}
    Result parse(PlanReader &r);
    // The file place of the next character.
    size_t place() const { return block_place + at; }

private:
    int fd;
    std::vector<char> block = std::vector<char>(1 << 16);
    size_t at = 0, end = 0;
    size_t block_place = 0; // the file place of block[0]
    std::string text;

    int peek()
    {
        if (at == end) {
            block_place += end;
            at = 0;
            end = read_block(fd, block);
            if (!end)
                return -1;
        }
        return (unsigned char)block[at];
    }
    int blanks()
    {
        for (;;) {
            const int c = peek();
            if (c < 0 || !blank((char)c))
                return c;
            at++;
        }
    }
    static bool digit(int c) { return c >= '0' && c <= '9'; }
    // A text at `at` (its opening quote) into `text`.
    bool read_text()
    {
        at++;
        text.clear();
        for (;;) {
            const int c = peek();
            if (c == '"') {
                at++;
                return true;
            }
            if (c < 0x20 || c == '\\' || c >= 0x80)
                return false;
            text.push_back((char)c);
            at++;
        }
    }
    bool word(const char *w)
    {
        for (; *w; w++, at++)
            if (peek() != *w)
                return false;
        return true;
    }
    // Digits into `text`; false when there are none.
    bool digits()
    {
        if (!digit(peek()))
            return false;
        while (digit(peek())) {
            text.push_back(block[at]);
            at++;
        }
        return true;
    }
    bool number(PlanReader &r)
    {
        text.clear();
        if (peek() == '-') {
            text.push_back('-');
            at++;
        }
        const size_t sign = text.size();
        if (peek() == '0') {
            text.push_back('0');
            at++;
            if (digit(peek()))
                return false;
        } else if (!digits()) {
            return false;
        }
        int c = peek();
        if (c != '.' && c != 'e' && c != 'E') {
            // Up to 18 digits hold in 64 bits either way; longer ones are the library's to judge.
            if (text.size() - sign > 18)
                return false;
            uint64_t v = 0;
            for (size_t i = sign; i < text.size(); i++)
                v = v * 10 + (uint64_t)(text[i] - '0');
            return sign ? r.number_integer(-(int64_t)v) : r.number_unsigned(v);
        }
        if (c == '.') {
            text.push_back('.');
            at++;
            if (!digits())
                return false;
            c = peek();
        }
        if (c == 'e' || c == 'E') {
            text.push_back((char)c);
            at++;
            if (peek() == '+' || peek() == '-') {
                text.push_back(block[at]);
                at++;
            }
            if (!digits())
                return false;
        }
        char *stop = nullptr;
        const double v = std::strtod(text.c_str(), &stop);
        return stop == text.c_str() + text.size() && std::isfinite(v) && r.number_float(v, text);
    }
    // A value other than a list or an object, starting at `c`.
    bool scalar(PlanReader &r, int c)
    {
        switch (c) {
        case '"':
            return read_text() && r.string(text);
        case 't':
            return word("true") && r.boolean(true);
        case 'f':
            return word("false") && r.boolean(false);
        case 'n':
            return word("null") && r.null();
        default:
            return (c == '-' || digit(c)) && number(r);
        }
    }
    // A key and its colon, after an object's opening or a comma in it.
    bool key(PlanReader &r)
    {
        if (blanks() != '"' || !read_text() || !r.key(text) || blanks() != ':')
            return false;
        at++;
        return true;
    }
};

PlainJson::Result PlainJson::parse(PlanReader &r)
{
    std::vector<char> open; // '[' or '{' for each list or object being read
    for (;;) {
        // A value: a list or an object opens, or a scalar is read whole.
        const int c = blanks();
        bool value_done = true;
        if (c == '[' || c == '{') {
            at++;
            const bool list = c == '[';
            if (!(list ? r.start_array(std::size_t(-1)) : r.start_object(std::size_t(-1))))
                return UNSURE;
            const int first = blanks();
            if (first == (list ? ']' : '}')) {
                at++;
                if (!(list ? r.end_array() : r.end_object()))
                    return UNSURE;
            } else {
                if (!list && !key(r))
                    return UNSURE;
                open.push_back((char)c);
                value_done = false;
            }
        } else if (!scalar(r, c)) {
            return UNSURE;
        }
        if (!value_done)
            continue;
        // After a value: commas lead to the next one, closings end what is open.
        for (;;) {
            const int after = blanks();
            if (open.empty())
                return after == -1 ? READ : UNSURE;
            const bool list = open.back() == '[';
            if (after == ',') {
                at++;
                if (!list && !key(r))
                    return UNSURE;
                break;
            }
            if (after != (list ? ']' : '}'))
                return UNSURE;
            at++;
            open.pop_back();
            if (!(list ? r.end_array() : r.end_object()))
                return UNSURE;
        }
    }
}

} // namespace

PatchPlan read_plan(const std::string &posix, Lexer lexer, Lexer *used)
{
    int fd = open(posix.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw Bad{std::string("can't read it (") + strerror(errno) + ")"};
    try {
        PlanReader plain;
        PlainJson json_text(fd);
        plain.values_ahead = [&] { return values_ahead(fd, json_text.place()); };
        if (lexer == Lexer::PLAIN_FIRST && json_text.parse(plain) == PlainJson::READ) {
            close(fd);
            if (used)
                *used = Lexer::PLAIN_FIRST;
            return plain.plan();
        }
    } catch (...) {
        close(fd);
        throw;
    }
    FileText text{fd};
    PlanReader reader;
    reader.values_ahead = [&] { return values_ahead(fd, text.block_place + text.at); };
    bool json_text;
    try {
        if (lseek(fd, 0, SEEK_SET) != 0)
            throw Bad{std::string("can't read it (") + strerror(errno) + ")"};
        text.next();
        json_text = json::sax_parse(FileChars{&text}, FileChars{nullptr}, &reader);
    } catch (...) {
        close(fd);
        throw;
    }
    close(fd);
    if (used)
        *used = Lexer::LIBRARY;
    if (!json_text)
        throw Bad{reader.not_json_at() ? "bad JSON at byte " + std::to_string(text.file_place(reader.not_json_at()))
                                       : reader.not_json()};
    return reader.plan();
}

} // namespace kvo_patch
