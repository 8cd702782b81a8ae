// Traits of the enumerated parameters of each modem model, for enumeration<Traits>. A model has exactly the
// traits its parameters use; one traits name may carry different tables in different models (the RT3180
// codes its FEC, modulation, scrambler and clock source lists its own way).
#pragma once

#include <foundation/labels/model_tables.h>

// Each traits is a type of its own in its model, so the models stay apart even where they share a table.
// A traits whose values are shown in change records has text and XML writers (labels/enumeration.h,
// xml/values.h); the few the records never show have none.
#define KRX_LABEL_TRAITS(name, rows)                                                                         \
    struct name {                                                                                            \
        static constexpr ::labels::table options{::labels::tables::rows};                                    \
        static constexpr bool written = true;                                                                \
    }
#define KRX_UNWRITTEN_LABEL_TRAITS(name, rows)                                                               \
    struct name {                                                                                            \
        static constexpr ::labels::table options{::labels::tables::rows};                                    \
    }

namespace tarnwick::datatypes {

namespace QX404L {
KRX_LABEL_TRAITS(alarm_mask_traits, alarm_mask);
KRX_LABEL_TRAITS(alarm_status_traits, alarm_status);
KRX_LABEL_TRAITS(data_invert_traits, data_invert);
KRX_LABEL_TRAITS(enable_flag_traits, enable_flag);
KRX_LABEL_TRAITS(fec_rate_traits, qx_fec_rate);
KRX_LABEL_TRAITS(fec_type_traits, qx_fec_type);
KRX_LABEL_TRAITS(freq_ref_traits, freq_ref);
KRX_LABEL_TRAITS(installed_flag_traits, installed_flag);
KRX_LABEL_TRAITS(lnb_power_traits, lnb_power);
KRX_LABEL_TRAITS(lock_status_traits, lock_status);
KRX_LABEL_TRAITS(modulation_type_traits, qx_modulation_type);
KRX_LABEL_TRAITS(sample_interval_traits, sample_interval);
KRX_LABEL_TRAITS(scrambler_type_traits, qx_scrambler_type);
KRX_LABEL_TRAITS(spec_inv_traits, spec_inv);
KRX_LABEL_TRAITS(store_load_location_traits, store_load_location);
KRX_LABEL_TRAITS(unread_traits, unread);
} // namespace QX404L

namespace QX404I {
KRX_LABEL_TRAITS(alarm_mask_traits, alarm_mask);
KRX_LABEL_TRAITS(alarm_status_traits, alarm_status);
KRX_LABEL_TRAITS(data_invert_traits, data_invert);
KRX_LABEL_TRAITS(enable_flag_traits, enable_flag);
KRX_LABEL_TRAITS(fec_rate_traits, qx_fec_rate);
KRX_LABEL_TRAITS(fec_type_traits, qx_fec_type);
KRX_UNWRITTEN_LABEL_TRAITS(freq_ref_traits, freq_ref);
KRX_UNWRITTEN_LABEL_TRAITS(installed_flag_traits, installed_flag);
KRX_LABEL_TRAITS(lnb_power_traits, lnb_power);
KRX_LABEL_TRAITS(lock_status_traits, lock_status);
KRX_LABEL_TRAITS(modulation_type_traits, qx_modulation_type);
KRX_UNWRITTEN_LABEL_TRAITS(sample_interval_traits, sample_interval);
KRX_LABEL_TRAITS(scrambler_type_traits, qx_scrambler_type);
KRX_LABEL_TRAITS(spec_inv_traits, spec_inv);
KRX_UNWRITTEN_LABEL_TRAITS(store_load_location_traits, store_load_location);
KRX_UNWRITTEN_LABEL_TRAITS(unread_traits, unread);
} // namespace QX404I

// The QX410I list is the QX410L list without the LNB power supply.
#define KRX_QX410_LABEL_TRAITS                                                                               \
    KRX_LABEL_TRAITS(_interface_traits, interface_types);                                                    \
    KRX_LABEL_TRAITS(alarm_mask_traits, alarm_mask);                                                         \
    KRX_LABEL_TRAITS(alarm_status_traits, alarm_status);                                                     \
    KRX_LABEL_TRAITS(aupc_m_pwr_act_traits, aupc_m_pwr_act);                                                 \
    KRX_LABEL_TRAITS(aupc_unlck_act_traits, aupc_unlck_act);                                                 \
    KRX_LABEL_TRAITS(baudrate_traits, baudrate);                                                             \
    KRX_LABEL_TRAITS(buffer_size_traits, buffer_size);                                                       \
    KRX_LABEL_TRAITS(carrier_control_traits, carrier_control);                                               \
    KRX_LABEL_TRAITS(clear_log_traits, clear_log);                                                           \
    KRX_LABEL_TRAITS(cntr_buf_traits, cntr_buf);                                                             \
    KRX_LABEL_TRAITS(control_mode_traits, control_mode);                                                     \
    KRX_LABEL_TRAITS(data_invert_traits, data_invert);                                                       \
    KRX_LABEL_TRAITS(enable_flag_traits, enable_flag);                                                       \
    KRX_LABEL_TRAITS(fec_rate_traits, qx_fec_rate);                                                          \
    KRX_LABEL_TRAITS(fec_type_traits, qx_fec_type);                                                          \
    KRX_LABEL_TRAITS(format_traits, format);                                                                 \
    KRX_LABEL_TRAITS(framing_traits, framing);                                                               \
    KRX_LABEL_TRAITS(freq_ref_traits, freq_ref);                                                             \
    KRX_LABEL_TRAITS(installed_flag_traits, installed_flag);                                                 \
    KRX_LABEL_TRAITS(lock_status_traits, lock_status);                                                       \
    KRX_LABEL_TRAITS(modulation_type_traits, qx_modulation_type);                                            \
    KRX_LABEL_TRAITS(online_flag_traits, online_flag);                                                       \
    KRX_LABEL_TRAITS(rc_interface_type_traits, rc_interface_type);                                           \
    KRX_LABEL_TRAITS(redundancy_flag_traits, redundancy_flag);                                               \
    KRX_LABEL_TRAITS(reinit_ptr_traits, reinit_ptr);                                                         \
    KRX_LABEL_TRAITS(rx_clk_src_traits, rx_clk_src);                                                         \
    KRX_LABEL_TRAITS(sample_interval_traits, sample_interval);                                               \
    KRX_LABEL_TRAITS(scrambler_type_traits, qx_scrambler_type);                                              \
    KRX_LABEL_TRAITS(spec_inv_traits, spec_inv);                                                             \
    KRX_LABEL_TRAITS(store_load_location_traits, store_load_location);                                       \
    KRX_LABEL_TRAITS(t1_line_traits, t1_line);                                                               \
    KRX_LABEL_TRAITS(test_flag_traits, test_flag);                                                           \
    KRX_LABEL_TRAITS(test_mode_traits, test_mode);                                                           \
    KRX_LABEL_TRAITS(tx_clk_src_traits, qx_tx_clk_src);                                                      \
    KRX_LABEL_TRAITS(tx_rts_traits, tx_rts);                                                                 \
    KRX_LABEL_TRAITS(unread_traits, unread);                                                                 \
    KRX_LABEL_TRAITS(zenda_type_traits, zenda_type)

namespace QX410L {
KRX_QX410_LABEL_TRAITS;
KRX_LABEL_TRAITS(lnb_power_traits, lnb_power);
} // namespace QX410L

namespace QX410I {
KRX_QX410_LABEL_TRAITS;
} // namespace QX410I

#undef KRX_QX410_LABEL_TRAITS

namespace RT3180 {
KRX_LABEL_TRAITS(alarm_mask_traits, alarm_mask);
KRX_LABEL_TRAITS(alarm_status_traits, alarm_status);
KRX_LABEL_TRAITS(carrier_state_traits, carrier_state);
KRX_LABEL_TRAITS(clear_log_traits, clear_log);
KRX_LABEL_TRAITS(data_fault_traits, data_fault);
KRX_LABEL_TRAITS(data_interface_traits, data_interface);
KRX_LABEL_TRAITS(data_invert_traits, data_invert);
KRX_LABEL_TRAITS(data_rate_option_traits, data_rate_option);
KRX_LABEL_TRAITS(fec_card_traits, fec_card);
KRX_LABEL_TRAITS(fec_rate_traits, rt_fec_rate);
KRX_LABEL_TRAITS(fec_type_traits, rt_fec_type);
KRX_LABEL_TRAITS(installed_flag_traits, installed_flag);
KRX_LABEL_TRAITS(modem_mode_traits, modem_mode);
KRX_LABEL_TRAITS(modem_ref_clock_traits, modem_ref_clock);
KRX_LABEL_TRAITS(modem_rf_band_traits, modem_rf_band);
KRX_LABEL_TRAITS(modulation_option_traits, modulation_option);
KRX_LABEL_TRAITS(modulation_type_traits, rt_modulation_type);
KRX_LABEL_TRAITS(on_off_flag_traits, on_off_flag);
KRX_LABEL_TRAITS(option_card_type_traits, option_card_type);
KRX_LABEL_TRAITS(overhead_type_traits, overhead_type);
KRX_LABEL_TRAITS(reinit_ptr_traits, reinit_ptr);
KRX_LABEL_TRAITS(rs_codeword_traits, rs_codeword);
KRX_LABEL_TRAITS(rs_intl_depth_traits, rs_intl_depth);
KRX_LABEL_TRAITS(sample_interval_traits, sample_interval);
KRX_LABEL_TRAITS(scrambler_type_traits, rt_scrambler_type);
KRX_LABEL_TRAITS(sct_clock_ref_traits, sct_clock_ref);
KRX_LABEL_TRAITS(snmp_version_traits, snmp_version);
KRX_LABEL_TRAITS(spec_inv_traits, spec_inv);
KRX_LABEL_TRAITS(test_mode_carrier_traits, test_mode_carrier);
KRX_LABEL_TRAITS(test_mode_loopback_traits, test_mode_loopback);
KRX_LABEL_TRAITS(tx_clk_src_traits, rt_tx_clk_src);
KRX_LABEL_TRAITS(unread_traits, unread);
} // namespace RT3180

} // namespace tarnwick::datatypes

#undef KRX_LABEL_TRAITS
#undef KRX_UNWRITTEN_LABEL_TRAITS
