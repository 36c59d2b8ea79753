#include "core/state_file.h"

#include <charconv>

namespace korin {

namespace {
constexpr std::string_view kMagic = "KORIN ";

// Reads a decimal number that ends at `stop`; advances text past it and the stop byte.
template <typename T> bool take(std::string_view& text, char stop, T& out) {
    const auto end = text.find(stop);
    if (end == std::string_view::npos || end == 0)
        return false;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + end, out);
    if (ec != std::errc() || ptr != text.data() + end)
        return false;
    text.remove_prefix(end + 1);
    return true;
}
} // namespace

// "KORIN kind\n<path bytes> <caret> <size>[ <new size> <new hash> <dev> <ino> <mode>]\n
// <path>\n<bytes>": the path goes by its length, since a file name may hold any byte but
// NUL and '/', line breaks included. The bracketed numbers come with a journal's facts;
// the line without them is what older journals hold.
std::string encodeStateHeader(const StateFileHeader& h) {
    std::string out(kMagic);
    out += h.kind;
    out += '\n';
    out += std::to_string(h.path.size());
    out += ' ';
    out += std::to_string(h.caret);
    out += ' ';
    out += std::to_string(h.size);
    if (h.journal) {
        for (const uint64_t n : {h.journal->newSize, h.journal->newHash, h.journal->dev,
                                 h.journal->ino, uint64_t(h.journal->mode)}) {
            out += ' ';
            out += std::to_string(n);
        }
    }
    out += '\n';
    out += h.path;
    out += '\n';
    return out;
}

std::optional<StateFile> decodeStateFile(std::string_view file) {
    if (file.substr(0, kMagic.size()) != kMagic)
        return std::nullopt;
    file.remove_prefix(kMagic.size());
    StateFile out;
    const auto kindEnd = file.find('\n');
    if (kindEnd == std::string_view::npos)
        return std::nullopt;
    out.header.kind = std::string(file.substr(0, kindEnd));
    file.remove_prefix(kindEnd + 1);
    uint64_t pathSize = 0;
    if (!take(file, ' ', pathSize) || !take(file, ' ', out.header.caret))
        return std::nullopt;
    const auto lineEnd = file.find('\n');
    if (lineEnd == std::string_view::npos)
        return std::nullopt;
    const bool facts = file.substr(0, lineEnd).find(' ') != std::string_view::npos;
    if (!take(file, facts ? ' ' : '\n', out.header.size))
        return std::nullopt;
    if (facts) {
        JournalFacts j;
        if (!take(file, ' ', j.newSize) || !take(file, ' ', j.newHash) || !take(file, ' ', j.dev) ||
            !take(file, ' ', j.ino) || !take(file, '\n', j.mode))
            return std::nullopt;
        out.header.journal = j;
    }
    if (file.size() < pathSize + 1 || file[pathSize] != '\n')
        return std::nullopt;
    out.header.path = std::string(file.substr(0, pathSize));
    file.remove_prefix(pathSize + 1);
    if (file.size() != out.header.size)
        return std::nullopt;
    out.bytes = file;
    return out;
}

} // namespace korin
