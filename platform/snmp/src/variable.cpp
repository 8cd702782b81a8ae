#include "variable.h"

namespace krx::snmp {

binding from_variable(const netsnmp_variable_list& v) {
    binding b;
    b.name.assign(v.name, v.name + v.name_length);
    b.type = static_cast<syntax>(v.type);
    switch (v.type) {
    case ASN_INTEGER:
        b.number = *v.val.integer;
        break;
    case ASN_COUNTER:
    case ASN_GAUGE:
    case ASN_TIMETICKS:
        b.number = static_cast<std::uint32_t>(*v.val.integer);
        break;
    case ASN_COUNTER64:
        b.number = static_cast<std::int64_t>((static_cast<std::uint64_t>(v.val.counter64->high) << 32) |
                                             (v.val.counter64->low & 0xffffffffu));
        break;
    case ASN_OBJECT_ID:
        b.identifier.assign(v.val.objid, v.val.objid + v.val_len / sizeof(::oid));
        break;
    case ASN_NULL:
    case SNMP_NOSUCHOBJECT:
    case SNMP_NOSUCHINSTANCE:
    case SNMP_ENDOFMIBVIEW:
        break;
    default:
        if (v.val.string)
            b.octets.assign(reinterpret_cast<const char*>(v.val.string), v.val_len);
        break;
    }
    return b;
}

} // namespace krx::snmp
