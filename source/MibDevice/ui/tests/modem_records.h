// The records the tests make the real driver log, one modem of each model, and how the plug-in renders
// them: modem_records_client declares and refreshes each modem (its unit's alarm state leaves
// "Disconnected", towards the alarm the modem starts with) and writes its unit's circuit id "LINK" and its
// modulator's frequency 70000000, in the model's unit (100 Hz on the QX520 family).
#pragma once

#include <win/types.h>

#include <string>
#include <vector>

namespace modem_records {

// A record's line, its colour and its XML fragment.
struct rendered {
    std::string text;
    COLORREF colour;
    std::string xml;
};

// An alarm raised on a disconnected unit.
inline rendered raised(const std::string& id, const std::string& value) {
    return {"Alarm status changed from Disconnected to Alarmed, Alarm '" + id + "' changed to '" + value +
                "'.",
            0x0000FF,
            "   <status-changed from=\"Disconnected\" to=\"Alarmed\"/>\n   <alarm id=\"" + id +
                "\" value=\"" + value + "\"/>\n"};
}
// A disconnected unit without alarm now.
inline rendered no_alarm() {
    return {"Alarm status changed from Disconnected to OK.", 0x00FF00,
            "   <status-changed from=\"Disconnected\" to=\"OK\"/>\n"};
}
// One field changed.
inline rendered changed(const std::string& id, const std::string& from, const std::string& to) {
    return {"Changed '" + id + "' from " + from + " to " + to + ".", 0x80FFFF,
            "   <parameter id=\"" + id + "\">\n   \t<old>" + from + "</old>\n   \t<new>" + to +
                "</new>\n   </parameter>\n"};
}

struct modem {
    const char* model; // as modemagent and modem_records_client name it
    const char* address;
    std::vector<std::string> objects; // modemagent's values at the start ("OID=TYPE:VALUE")
    // As the driver logs them: the unit's alarm record, the unit's and the modulator's parameter record.
    std::vector<rendered> records;
};

// One modem of each model, in the manager's model order, at 127.0.0.2 on. Their alarms: the QX520
// family's fault digits, an RT3180's alarm flag, a QX410's unit alarm code; the QX530 has none.
inline std::vector<modem> every_model() {
    const std::string enterprise = "1.3.6.1.4.1.32473.";
    return {
        {"qx520i",
         "127.0.0.2",
         {enterprise + "18.1.7.7.0=s:200"},
         {raised("unitStatus", "Power supply fault, +12 volts"), changed("circuitID", "", "LINK"),
          changed("txFrequency", "0Hz", "7GHz")}},
        {"qx520l",
         "127.0.0.3",
         {enterprise + "21.1.8.7.0=s:100"},
         {raised("unitStatus", "Power supply fault, +5 volts"), changed("circuitID", "", "LINK"),
          changed("txFrequency", "0Hz", "7GHz")}},
        {"rt3180",
         "127.0.0.4",
         {enterprise + "28.1.3.2.1.9.0=i:1"},
         {raised("unitAlarmCoolingFan", "Alarmed"), changed("unitCircuitID", "", "LINK"),
          changed("txFrequency", "0Hz", "70MHz")}},
        {"qx530",
         "127.0.0.5",
         {},
         {no_alarm(), changed("circuitId", "", "LINK"), changed("txFrequency", "0Hz", "70MHz")}},
        {"rt3180a",
         "127.0.0.6",
         {enterprise + "47.1.3.2.1.2.0=i:1"},
         {raised("unitAlarmPower5V", "Alarmed"), changed("unitCircuitID", "", "LINK"),
          changed("txFrequency", "0Hz", "70MHz")}},
        {"qx410l",
         "127.0.0.7",
         {enterprise + "24.1.3.1.1.0=i:1"},
         {raised("unitAlarm", "Power Supply 5 Volts"), changed("circuitId", "", "LINK"),
          changed("txFrequency", "0Hz", "70MHz")}},
        {"qx410i",
         "127.0.0.8",
         {enterprise + "24.1.3.1.1.0=i:1"},
         {raised("unitAlarm", "Power Supply 5 Volts"), changed("circuitId", "", "LINK"),
          changed("txFrequency", "0Hz", "70MHz")}},
    };
}

// modemagent's arguments for the modem.
inline std::vector<std::string> agent_arguments(const modem& m) {
    std::vector<std::string> args = {"--port", "161",     "--modem", m.address, "--read",
                                     "tundra", "--write", "harvest", "--model", m.model};
    for (const std::string& object : m.objects) {
        args.push_back("--object");
        args.push_back(object);
    }
    args.push_back("--quiet");
    return args;
}

} // namespace modem_records
