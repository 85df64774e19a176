// Build step: generates the game's function table, declarations header and mod-protection list
// from the registration lines of the game sources, and checks that no address literal is
// written in two files of the game and the front end.
//   generate_function_table <file list> <allowed literals> <lookup.cpp> <declarations.h> <protection.h>
//                           <front-end file list>
// The file lists hold one path a line: the game's sources and headers, whose registrations and
// address literals are read, and the front end's, whose address literals alone count. Each output is rewritten only when its text changes, so
// an edit that moves no registration recompiles nothing. On any error nothing is written and
// every finding is printed.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "address_literals.h"
#include "function_table.h"

namespace {

bool read_file(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    text = buffer.str();
    return true;
}

bool write_if_changed(const std::string& path, const std::string& text) {
    std::string old;
    if (read_file(path, old) && old == text) return true;
    const std::string side = path + ".new";
    {
        std::ofstream out(side, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush()) return false;
    }
    return std::rename(side.c_str(), path.c_str()) == 0;
}

} // namespace

int main(int argc, char** argv) {
    namespace ft = quorix::tools::function_table;
    if (argc != 7) {
        std::cerr << "usage: " << argv[0]
                  << " <file list> <allowed literals> <lookup.cpp> <declarations.h> <protection.h> <front-end file list>\n";
        return 2;
    }
    ft::Scan scan;
    ft::AddressLiterals literals;
    for (const int list_argument : {1, 6}) {
        std::string list;
        if (!read_file(argv[list_argument], list)) {
            std::cerr << "cannot read the source list " << argv[list_argument] << "\n";
            return 1;
        }
        std::istringstream lines(list);
        std::string path;
        while (std::getline(lines, path)) {
            if (path.empty()) continue;
            std::string text;
            if (!read_file(path, text)) {
                scan.errors.push_back(path + ": cannot be read");
                continue;
            }
            if (list_argument == 1) {
                ft::scan_source(path, text, scan);
            }
            ft::collect_address_literals(path, text, literals);
        }
    }
    ft::Output out;
    std::vector<std::string> errors = ft::generate(scan, ft::game_layout(), out);
    std::string allowed_text;
    if (!read_file(argv[2], allowed_text)) {
        errors.push_back(std::string("cannot read the allowed address literals ") + argv[2]);
    }
    const std::vector<ft::AllowedLiteral> allowed = ft::read_allowed_literals(allowed_text, errors);
    for (std::string& e : ft::check_address_literals(literals, allowed)) errors.push_back(std::move(e));
    if (!errors.empty()) {
        for (const std::string& e : errors) std::cerr << e << "\n";
        return 1;
    }
    if (!write_if_changed(argv[3], out.lookup) || !write_if_changed(argv[4], out.declarations) ||
        !write_if_changed(argv[5], out.protection)) {
        std::cerr << "cannot write the generated files\n";
        return 1;
    }
    return 0;
}
