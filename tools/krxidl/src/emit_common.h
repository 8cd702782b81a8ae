// What the emitters share: C++ spellings of the model's types and the pieces of marshalling statements.
// The statements are built as text for a given depth: the lines after the first carry their indent, the
// first line's indent and the last newline are added by whoever writes the statement out.
#pragma once

#include "model.h"

#include <ostream>
#include <string>

namespace krxidl {

// NAMED false: the type alone, as an argument that its function does not use.
std::string cpp_param(const field& f, bool named = true);
std::string signature(const method_def& m);
std::string value_type(const field& f);
std::string iid_of(const field& f);
std::string pad(int depth);
void emit(std::ostream& c, int depth, const std::string& statement);
bool is_text(kind k);
std::string text_call(const std::string& stream, const char* verb, kind k);
std::string put_text(const std::string& w, const field& f, const std::string& x);
std::string get_text(const std::string& r, const field& f, const std::string& x, bool held_as_void = false);
std::string free_text(const field& f, const std::string& x);
std::string release_interface(const std::string& x, int depth, bool as_iunknown);
std::string element(const std::string& p);
void write_put_count(std::ostream& c, int depth, const std::string& x, const std::string& n,
                     const std::string& on_null);
void write_get_allocated(std::ostream& c, int depth, const model& m, const field& f, const std::string& count,
                         bool declare, const std::string& p);
std::string release_allocated(const std::string& p, const char* index_type, const std::string& bound,
                              int depth);

// records_emitter.cpp: a record's struct (unless declared elsewhere) and its put/get/release; a union's.
void write_union(std::ostream& h, std::ostream& c, const union_def& u);
void write_record(std::ostream& h, std::ostream& c, const model& m, const record_def& r);
// values_emitter.cpp: the enumerations and constants the file defines, with their labels; the checks of
// the records that headers declare against their fields. writes_* tell which standard headers they need.
bool writes_values(const model& m);
bool writes_labels(const model& m);
bool writes_layout_checks(const model& m);
void write_values(std::ostream& h, const model& m);
void write_layout_checks(std::ostream& h, const model& m, const std::string& input_name);
// proxy_emitter.cpp: one method of a proxy class, sending slot SLOT.
void write_proxy_method(std::ostream& c, const model& m, const method_def& method, int slot);
// stub_emitter.cpp: the stub's case for slot SLOT.
void write_stub_case(std::ostream& c, const model& m, const method_def& method, int slot);

} // namespace krxidl
