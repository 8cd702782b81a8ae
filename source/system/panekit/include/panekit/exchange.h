// Moving values between a dialog's controls and typed variables: option lists in combo boxes, numbers with
// units in edit fields, range checks, and the pop-up that shows a field's error under that field.
//
// Every exchange function first stores its control id in the dialog's current_field, so the handler of an
// error knows which field failed. A pass runs the fields in order and ends at the first that fails:
//
//     panekit::exchange_pass(fields, [&] {
//         settings.modulation = panekit::get_option<modulation>(fields, IDC_MODULATION);
//         panekit::get_in_range(fields, IDC_FREQUENCY, minimum, maximum, settings.frequency);
//     });
#pragma once

#include <foundation/error.h>
#include <foundation/integer.h>
#include <foundation/io/text/output_stream.h>
#include <foundation/io/text/read.h>
#include <foundation/labels/general.h>
#include <foundation/labels/option.h>
#include <foundation/number.h>
#include <foundation/quantities.h>
#include <foundation/range_validation/range_error.h>

#include <win/winuser.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace panekit {

// What the exchange functions work on: the dialog's window, the control id of the field being exchanged,
// and the flag set for the duration of one exchange pass.
struct dialog_fields {
    HWND window = nullptr;
    int current_field = 0;
    bool exchanging = false;
};

// A field error that knows its own place: prepared by its own operation and shown at the point it gives,
// without moving the focus. Its message is its inner error's, or "unknown error occured" without one.
struct rich_dialog_error : error {
    rich_dialog_error() = default;
    explicit rich_dialog_error(const error& cause) : error(cause.clone()) {}

    void describe(WCHAR* buffer, std::size_t size) const override;
    // Readies the field before the pop-up (nothing by default).
    virtual void prepare(const dialog_fields& dialog) const;
    // The pop-up's place in screen coordinates.
    virtual POINT popup_point(const dialog_fields& dialog) const = 0;
};

// The characters read from an edit field, and the room of the text written into one.
inline constexpr int field_text_size = 1024;
// The room of a field error's text and of an option's label.
inline constexpr std::size_t message_size = 260;

// ---- Option lists in combo boxes ----

// The four operations of an enumeration shown in a combo box, over its label table.
template <class E>
struct option_adapter {
    using value_type = E;
    static constexpr labels::table rows = labels::options_for<E>::options;
    static int count() { return static_cast<int>(rows.size()); }
    // The wide label; data::invalid_option<E> outside the table.
    static const WCHAR* label(int index) { return labels::option_at<E>(rows, index).wide_label; }
    static E value(int index) { return static_cast<E>(labels::option_at<E>(rows, index).value); }
    // The first row with the value; data::invalid_value<E> when none has it.
    static int index(E value) {
        int i = labels::find_value(rows, static_cast<std::int32_t>(value));
        if (i < 0)
            throw data::invalid_value<E>{static_cast<std::int32_t>(value)};
        return i;
    }
};

// The device type is one byte; its 121 slots hold 8 defined options.
template <>
struct option_adapter<device_type> {
    using value_type = std::uint8_t;
    static constexpr labels::table rows = device_type::options;
    static int count() { return static_cast<int>(rows.size()); }
    // Null for an undefined slot (or an index outside the table).
    static const WCHAR* label(int index) {
        return index >= 0 && index < count() ? rows[static_cast<std::size_t>(index)].wide_label : nullptr;
    }
    // generic_error "Invalid option selected." outside 0..count-1.
    static std::uint8_t value(int index);
    // -1 for an unknown value.
    static int index(std::uint8_t value) { return labels::find_code(rows, value); }
};

// Inserts every labelled option at its index (CB_INSERTSTRING), in table order.
template <class E>
void fill_options(dialog_fields& dialog, int id) {
    using adapter = option_adapter<E>;
    dialog.current_field = id;
    for (int i = 0; i < adapter::count(); ++i) {
        const WCHAR* label = adapter::label(i);
        if (!label)
            continue;
        WCHAR text[message_size];
        io::text::output_stream<WCHAR> out(text);
        out << label;
        SendDlgItemMessageW(dialog.window, id, CB_INSERTSTRING, static_cast<WPARAM>(i),
                            reinterpret_cast<LPARAM>(text));
    }
}

// Selects the value's option (CB_SETCURSEL; for the device type an unknown value clears the selection).
template <class E>
void select_option(dialog_fields& dialog, int id, typename option_adapter<E>::value_type value) {
    dialog.current_field = id;
    int index = option_adapter<E>::index(value);
    SendDlgItemMessageW(dialog.window, id, CB_SETCURSEL, static_cast<WPARAM>(static_cast<INT_PTR>(index)), 0);
}

// The selected option's value; generic_error "You must select an option." when none is selected.
template <class E>
typename option_adapter<E>::value_type get_option(dialog_fields& dialog, int id) {
    dialog.current_field = id;
    auto index = static_cast<int>(SendDlgItemMessageW(dialog.window, id, CB_GETCURSEL, 0, 0));
    if (index < 0)
        throw generic_error(u"You must select an option.");
    return option_adapter<E>::value(index);
}

// ---- Edit fields ----

// Writes the value (with its units) into a 1,024-character text and sets it as the field's text.
template <class T>
void set_text(dialog_fields& dialog, int id, const T& value) {
    dialog.current_field = id;
    WCHAR text[field_text_size];
    io::text::output_stream<WCHAR> out(text);
    out << value;
    SetDlgItemTextW(dialog.window, id, text);
}

// Reads the field into a 1,024-character buffer and parses a T from its start; what follows the value is
// not examined. The reader's error when the text is no T.
template <class T>
T get_text(dialog_fields& dialog, int id) {
    dialog.current_field = id;
    WCHAR text[field_text_size];
    GetDlgItemTextW(dialog.window, id, text, field_text_size);
    io::text::stream<WCHAR, const WCHAR*> in(text);
    return io::text::read<T>(in);
}

// Stores the value when it lies within [minimum, maximum]; otherwise range_validation::range_error with
// which 0 and the minimum, or which 1 and the maximum. Frequencies and bit rates compare as signed 64-bit
// numbers, power levels as signed 16-bit ones.
template <class Traits>
void store_in_range(const number<Traits>& value, typename Traits::value_type minimum,
                    typename Traits::value_type maximum, typename Traits::value_type& target) {
    using compared = std::conditional_t<sizeof(typename Traits::value_type) == 2, std::int16_t, std::int64_t>;
    if (static_cast<compared>(value.value) < static_cast<compared>(minimum))
        throw range_validation::range_error<number<Traits>>(0, minimum);
    if (static_cast<compared>(value.value) > static_cast<compared>(maximum))
        throw range_validation::range_error<number<Traits>>(1, maximum);
    target = value.value;
}

// get_text, then store_in_range.
template <class Traits>
void get_in_range(dialog_fields& dialog, int id, typename Traits::value_type minimum,
                  typename Traits::value_type maximum, typename Traits::value_type& target) {
    store_in_range(get_text<number<Traits>>(dialog, id), minimum, maximum, target);
}

// ---- Errors of a pass ----

// Shows the error under the field in current_field: its text (260 characters) in the HTML Help text pop-up
// owned by the dialog, at the centre of the field's screen rectangle and 4 pixels below its bottom, after
// the focus moved to the field. A rich_dialog_error is prepared and shown at its own point instead, and the
// focus stays.
void show_field_error(const dialog_fields& dialog, const error& e);

// Runs one exchange pass: sets exchanging, runs fields, and clears exchanging however it ends. An error of
// the hierarchy ends the pass at its field and is shown there (false); anything else passes on.
template <class F>
bool exchange_pass(dialog_fields& dialog, F&& fields) {
    struct clear_on_exit {
        bool& flag;
        ~clear_on_exit() { flag = false; }
    } guard{dialog.exchanging};
    dialog.exchanging = true;
    try {
        fields();
        return true;
    } catch (const error& e) {
        show_field_error(dialog, e);
        return false;
    }
}

} // namespace panekit
