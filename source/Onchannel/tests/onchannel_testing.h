// What the in-band module's tests share: streams over bytes, little-endian fields written one by one, a
// scratch registry key, and "glue:" monikers that bind to stand-in managed subnets.
#pragma once

#include <krx/testing/field_bytes.h>
#include <krx/com/ptr.h>
#include <modulekit/registry_key.h>
#include <subnet/subnet.h>
#include <win/atlcom.h>
#include <win/moniker.h>
#include <win/objbase.h>
#include <win/objidl.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace onchannel_test {

using krx::com::com_ptr;
using bytes = std::vector<std::uint8_t>;
using krx::testing::field_bytes;

com_ptr<IStream> stream_of(const bytes& content);
// What was written to the stream, from its start to its position.
bytes content_of(IStream* stream);
// Bytes left unread after the position.
std::uint64_t unread(IStream* stream);

// A fresh key below the system key (HKLM\Software\Tarnwick\KRX\3.0\<name>), emptied first.
void fresh_key(krx::registry::_key& key, const char16_t* name);
// REG_SZ text of a value below key\sub_path; "(absent)" when the value or key is missing.
std::u16string text_value(HKEY key, const char16_t* sub_path, const char16_t* name);
bool key_exists(HKEY key, const char16_t* sub_path);

// "glue:name" monikers: the class object is registered while an instance lives. A moniker binds to the
// stand-in subnet of its name (one object per name, so two monikers of a name bind to one subnet); the
// name "missing" binds to nothing (MK_E_NOOBJECT).
class glue_monikers {
public:
    glue_monikers();
    ~glue_monikers();
    glue_monikers(const glue_monikers&) = delete;
    glue_monikers& operator=(const glue_monikers&) = delete;

    com_ptr<IMoniker> make(const std::u16string& name);
    // Monikers of the name bind to the object while this instance lives.
    void name_object(const std::u16string& name, IUnknown* object);
    // The stand-in subnet of name.
    IUnknown* subnet(const std::u16string& name);

private:
    DWORD m_cookie = 0;
};

} // namespace onchannel_test
