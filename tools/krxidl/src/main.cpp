// krxidl: reads one interface file and writes the C++ of its group. Any error names the file and line and
// fails the build. A file whose content would not change is left alone, so what includes it does not rebuild.
//
//   krxidl INPUT HEADER SOURCE          the declarations, proxies, stubs, registration and proxy table
//   krxidl --declarations INPUT HEADER  the declarations alone (IIDs, interfaces, records)
//   krxidl --declarations-in DECLARATIONS INPUT HEADER SOURCE
//                                       the first form over the declarations that the second wrote,
//                                       included as <DECLARATIONS>
//   krxidl --notimpl INPUT DECLARATIONS HEADER
//                                       the bases of test fakes, krx::testing::notimpl<I>, whose every
//                                       method answers E_NOTIMPL, over the declarations <DECLARATIONS>
//                                       (-: none, for a file of the platform's standard interfaces)
//
// The form (// starts a comment; the comment lines right above an interface, a record or a method are
// copied above its declaration):
//
//   group NAME;                                  the group's name (default: the file's stem)
//   [declared("HEADER")] record NAME { FIELD; ... }   a record, declared as a struct (or in HEADER)
//       TYPE NAME   TYPE NAME[N]   [size_is(COUNTFIELD)] TYPE* NAME
//       [size_is(COUNTFIELD), unique] TYPE* NAME      a counted array that may be null whatever the count
//                                                     says (a count without its items): it arrives null
//       [switch_is(FIELD)] UNION NAME                 the arm that an earlier scalar field names
//       [local] ITF* NAME                             not carried: arrives null, released with the record
//       ITF* NAME                                     an interface pointer, as a reference to its owner
//       record NAME = CPP_STRUCT { ... }            with declared: NAME stands for the struct of HEADER
//       A record declared by a header is checked at compile time: each field's type and place, and the
//       struct's size, against the record's.
//   [declared("HEADER")] enum NAME;              an enumeration of HEADER, carried as a 32-bit value
//   enum NAME [: TYPE] { [label("TEXT")] A = VALUE, ... }
//       an enumeration defined here, of the 4-byte integer TYPE (LONG by default), each value once; the
//       labelled values get the table NAME_labels and label_of(NAME), the texts an editor shows
//   [label("TEXT")] const TYPE NAME = VALUE;     a constant of an integer TYPE (NAME may name its
//                                                namespaces, a::b::NAME), with NAME_label when labelled
//       VALUE: a decimal or 0x hexadecimal integer, negative with '-'
//   const GUID NAME = uuid(GUID);                an id, such as an event kind, that code on both sides of a
//                                                call names (NAME may name its namespaces), with
//                                                NAME_text, its braced text in upper case
//   [declared("HEADER")] union NAME { case N: TYPE NAME; case M: ; ... }
//       a union of HEADER whose arms hold scalars, GUIDs or records; a selector no case lists fails
//   [declared("HEADER")] interface NAME;         an interface of another group (or one defined further
//                                                on), usable as an argument
//   [declared("HEADER")] import "FILE";          what FILE (beside this file) defines, declared by HEADER,
//                                                its declarations; usable as arguments and bases. The
//                                                first form includes FILE's group header (FILE's stem .h)
//                                                for their marshalling, proxies and stubs.
//   [declared("HEADER")] type NAME;             a type of HEADER, named only: like the window handles
//                                                (HWND, HMENU, HICON, HBITMAP, HPROPSHEETPAGE, RECT,
//                                                POINT) it stays in its process, so only a [local]
//                                                method takes it
//   namespace A[::B] { INTERFACE ... }           interfaces of one process, declared in the C++ namespace
//                                                (IID_NAME in it too): never carried, so their methods
//                                                take any type and the file takes --declarations
//   [declared("HEADER")] interface NAME : BASE uuid(IID) methods COUNT { METHOD; ... }
//       declared: the C++ declaration comes from HEADER (with IID_NAME, which the generated header checks
//       against the uuid at compile time); only for the platform's standard interfaces (win/...).
//       methods COUNT: the method count, IUnknown's three included, which must agree with the methods
//       listed.
//   [declared("HEADER")] interface NAME : BASE uuid(IID) methods COUNT;
//       bodiless: an interface whose methods no file describes yet. It gets IID_NAME and an incomplete
//       declaration (or the check against HEADER, win/... only) and a row in the proxy table, but no proxy
//       and no stub: it is registered and carries no calls, and only [local] methods may take it. Its base
//       may be named further on; a described interface cannot derive from it.
//   METHOD: [local] NAME([ATTRS] TYPE NAME, ...)  returning HRESULT
//       local: the method is not carried; its proxy and stub answer E_NOTIMPL and its arguments are
//       not checked (for arguments no kind here can carry).
//       ATTRS: in, out, unique (an in pointer that may be null, or an out pointer to a scalar or a
//       record without pointers that may be null), size_is(ARG) (any [in] argument) / size_is(*ARG),
//       iid_is(ARG), string and retval (accepted, no effect), on_failure (an [out] scalar, GUID or record
//       without pointers that travels back whatever the HRESULT, as a needed size given with a failure).
//       [out, size_is(N)] ITF** fills an array of N interface pointers, null entries included.
//       [in, size_is(N)] const void* / [out, size_is(N), length_is(*L)] void*: N bytes in; up to N bytes
//       out, as many as the [out] L says when length_is names it. At most max_byte_buffer (wire.h) travel
//       in one call: an [out] buffer with length_is asks for no more (a short count), others are refused
//       with E_INVALIDARG.
//
// IMoniker is carried by value wherever it appears (arguments, record fields, counted arrays): its class
// id and saved bytes, loaded into a new moniker of that class on the other side (wire.h). Interface
// pointers of every other type travel as references.
#include "generator.h"
#include "parser.h"

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw krxidl::failure{path + ": error: cannot read the file"};
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Leaves a file that already holds TEXT untouched, keeping its time stamp.
void write_if_changed(const std::string& path, const std::string& text) {
    {
        std::ifstream in(path, std::ios::binary);
        if (in) {
            std::ostringstream s;
            s << in.rdbuf();
            if (s.str() == text)
                return;
        }
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out)
        throw krxidl::failure{path + ": error: cannot write the file"};
}

std::string file_name(const std::string& path) {
    return path.substr(path.find_last_of('/') + 1);
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    bool declarations_only = !args.empty() && args[0] == "--declarations";
    bool notimpl = !args.empty() && args[0] == "--notimpl";
    if (declarations_only || notimpl)
        args.erase(args.begin());
    std::string declarations;
    if (!declarations_only && args.size() > 1 && args[0] == "--declarations-in") {
        declarations = args[1];
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.size() != (declarations_only ? 2u : 3u)) {
        std::cerr << "usage: krxidl INPUT HEADER SOURCE\n       krxidl --declarations INPUT HEADER\n"
                  << "       krxidl --declarations-in DECLARATIONS INPUT HEADER SOURCE\n"
                  << "       krxidl --notimpl INPUT DECLARATIONS HEADER\n";
        return 2;
    }
    try {
        const std::string& input = args[0];
        std::string name = file_name(input);
        krxidl::parser p(input, read_file(input));
        krxidl::model m = krxidl::parse(p, name.substr(0, name.find('.')));
        if (declarations_only) {
            write_if_changed(args[1], krxidl::generate_declarations(m, name));
        } else if (notimpl) {
            write_if_changed(args[2], krxidl::generate_notimpl(m, name, args[1] == "-" ? "" : args[1]));
        } else {
            if (!declarations.empty())
                krxidl::take_declarations_from(m, declarations);
            krxidl::generated out = krxidl::generate(m, name, file_name(args[1]));
            write_if_changed(args[1], out.header);
            write_if_changed(args[2], out.source);
        }
    } catch (const krxidl::failure& f) {
        std::cerr << f.message << "\n";
        return 1;
    }
    return 0;
}
