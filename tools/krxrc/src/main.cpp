// krxrc SCRIPT SOURCE HEADER [DEPFILE]: compiles a resource script into the C++ source of its tables and
// the header of its defined ids; the depfile names the files the script read, for the build.
#include "compiler.h"

#include <fstream>
#include <iostream>
#include <sstream>

namespace {

std::string escaped(const std::string& path) {
    std::string out;
    for (char c : path) {
        if (c == ' ' || c == '#' || c == '$')
            out += '\\';
        out += c;
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        std::cerr << "usage: krxrc SCRIPT SOURCE HEADER [DEPFILE]\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << "krxrc: cannot read " << argv[1] << "\n";
        return 1;
    }
    std::ostringstream text;
    text << in.rdbuf();
    krxrc::result r = krxrc::compile(text.str(), argv[1]);
    if (!r.ok) {
        std::cerr << argv[1] << ": " << r.error << "\n";
        return 1;
    }
    for (int i : {2, 3}) {
        std::ofstream out(argv[i], std::ios::binary | std::ios::trunc);
        out << (i == 2 ? r.source : r.header);
        if (!out) {
            std::cerr << "krxrc: cannot write " << argv[i] << "\n";
            return 1;
        }
    }
    if (argc == 5) {
        std::ofstream dep(argv[4], std::ios::trunc);
        dep << escaped(argv[2]) << ":";
        for (const auto& input : r.inputs)
            dep << " " << escaped(input.string());
        dep << "\n";
    }
    return 0;
}
