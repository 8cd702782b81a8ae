// The circuit manager's error texts.
#pragma once

#include <foundation/error.h>

namespace trunkwise {

struct channel_exists : static_error_impl<channel_exists> {
    static constexpr const WCHAR* text = u"A channel with this id already exists!";
};
// The text of delete and get.
struct no_such_entry : static_error_impl<no_such_entry> {
    static constexpr const WCHAR* text = u"A channel with the this id does not exist!";
};
// The text of modify, set-up, revert and the redundant update.
struct no_such_channel : static_error_impl<no_such_channel> {
    static constexpr const WCHAR* text = u"A channel with this id does not exist!";
};
struct id_change : static_error_impl<id_change> {
    static constexpr const WCHAR* text = u"Cannot change channel id!";
};
struct modify_not_idle : static_error_impl<modify_not_idle> {
    static constexpr const WCHAR* text = u"Cannot modify a channel that not idle";
};
struct delete_not_idle : static_error_impl<delete_not_idle> {
    static constexpr const WCHAR* text = u"Cannot delete an entry that is not idle!";
};
struct unload_while_switching : static_error_impl<unload_while_switching> {
    static constexpr const WCHAR* text = u"Cannot unload service while switching is active!";
};
struct insufficient_bandwidth : static_error_impl<insufficient_bandwidth> {
    static constexpr const WCHAR* text = u"Insufficient bandwidth available.";
};

} // namespace trunkwise
