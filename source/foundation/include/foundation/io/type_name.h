// The display name of a value type in error messages ("Expected a char."). The names are fixed texts of
// ours, in the form that the system's messages have always shown (a leading "struct " or "class " left out
// at the outer level, kept inside template arguments). A type that appears in such a message specializes
//     template <> struct io::type_name<T> { static constexpr const char* value = "..."; };
// beside its own definition; a type without one does not compile where a message needs its name.
#pragma once

namespace io {

template <class T>
struct type_name;

template <>
struct type_name<char> {
    static constexpr const char* value = "char";
};

} // namespace io
