// The reader of the interface form: checks every rule of the form and builds the model, or throws a
// failure naming the file and line at fault.
#pragma once

#include "model.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <utility>
#include <vector>

namespace krxidl {

class parser {
public:
    parser(std::string file, std::string text) : m_file(std::move(file)), m_text(std::move(text)) {}

    [[noreturn]] void error(const std::string& what, int line = 0) {
        throw failure{m_file + ":" + std::to_string(line ? line : m_line) + ": error: " + what};
    }

    // Skips white space and comments. A block of comment lines with no blank line between them and the
    // next token is that token's documentation (take_doc).
    void skip() {
        if (m_pos == m_doc_for)
            return;
        for (;;) {
            std::size_t start = m_pos;
            int newlines = 0;
            while (m_pos < m_text.size() && std::isspace(static_cast<unsigned char>(m_text[m_pos]))) {
                if (m_text[m_pos] == '\n') {
                    ++m_line;
                    ++newlines;
                }
                ++m_pos;
            }
            bool follows_doc = m_doc_end == start && newlines <= 1;
            if (m_text.compare(m_pos, 2, "//") == 0) {
                if (!follows_doc)
                    m_doc.clear();
                std::size_t end = m_text.find('\n', m_pos);
                if (end == std::string::npos)
                    end = m_text.size();
                std::string line = m_text.substr(m_pos + 2, end - m_pos - 2);
                if (!line.empty() && line[0] == ' ')
                    line.erase(0, 1);
                while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())))
                    line.pop_back();
                m_doc.push_back(line);
                m_pos = m_doc_end = end;
                continue;
            }
            if (!follows_doc)
                m_doc.clear();
            m_doc_end = std::string::npos;
            m_doc_for = m_pos;
            return;
        }
    }
    // The documentation of the token at the current position (none when no comment block is right above).
    std::vector<std::string> take_doc() {
        skip();
        return std::exchange(m_doc, {});
    }
    bool at_end() {
        skip();
        return m_pos >= m_text.size();
    }
    char peek() {
        skip();
        return m_pos < m_text.size() ? m_text[m_pos] : '\0';
    }
    bool accept(char c) {
        if (peek() != c)
            return false;
        ++m_pos;
        return true;
    }
    void expect(char c) {
        if (!accept(c))
            error(std::string("expected '") + c + "'");
    }
    std::string word() {
        skip();
        std::size_t start = m_pos;
        while (m_pos < m_text.size() &&
               (std::isalnum(static_cast<unsigned char>(m_text[m_pos])) || m_text[m_pos] == '_'))
            ++m_pos;
        if (start == m_pos)
            error("expected a name");
        return m_text.substr(start, m_pos - start);
    }
    bool accept_word(const std::string& w) {
        skip();
        std::size_t save = m_pos;
        if (std::isalpha(static_cast<unsigned char>(peek())) && word() == w)
            return true;
        m_pos = save;
        return false;
    }
    int number() {
        std::string w = word();
        if (!std::all_of(w.begin(), w.end(),
                         [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }) ||
            w.size() > 6)
            error("expected a number");
        return std::stoi(w);
    }
    std::string until(char c) {
        std::size_t start = m_pos;
        while (m_pos < m_text.size() && m_text[m_pos] != c && m_text[m_pos] != '\n')
            ++m_pos;
        if (m_pos >= m_text.size() || m_text[m_pos] != c)
            error(std::string("expected '") + c + "'");
        return m_text.substr(start, m_pos++ - start);
    }
    // Gives back the character accept just took.
    void unget(char) { --m_pos; }
    std::string quoted() {
        expect('"');
        return until('"');
    }
    const std::string& file() const { return m_file; }
    int line() {
        skip();
        return m_line;
    }

private:
    std::string m_file, m_text;
    std::size_t m_pos = 0;
    int m_line = 1;
    std::vector<std::string> m_doc;
    std::size_t m_doc_end = std::string::npos; // where the last comment line read ends
    std::size_t m_doc_for = std::string::npos; // the token position skip last stopped at
};

// The model of the whole file; GROUP is the group's name when the file states none.
model parse(parser& p, const std::string& group);

// The C++ initialiser of an interface's IID, "{0x..., ...}", from its uuid text.
std::string iid_initialiser(const interface_def& i);

} // namespace krxidl
