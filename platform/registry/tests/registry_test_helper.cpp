// Registry calls in a process of their own, for the tests of several processes at once.
//
//   registry_test_helper write KEY PREFIX COUNT [START_FILE]
//       waits for START_FILE to exist, then sets COUNT DWORD values PREFIX0.. under HKLM\KEY, and after
//       each adds 1 to the DWORD "counter" there in a registry_transaction (read, add, write).
//   registry_test_helper die-in-transaction KEY
//       writes below HKLM\KEY inside a registry_transaction and kills itself before commit.
//   registry_test_helper churn KEY ROUNDS READY_FILE NAME...
//       ROUNDS times creates, then deletes, the sub-key NAME of HKLM\KEY for each NAME in turn; makes
//       READY_FILE after the first round and creates the sub-key "zzzz-final" at the end.
//   registry_test_helper report KEY
//       prints the result codes of reads and writes on HKLM\KEY and HKEY_CURRENT_USER, one per line.
//   registry_test_helper hold READY_FILE
//       begins a registry_transaction on HKLM, makes READY_FILE, and commits once its standard input ends
//       (at most two minutes on).
#include <krx/platform/registry_store.h>
#include <win/error.h>

#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <poll.h>
#include <unistd.h>

namespace {

std::u16string wide(const char* text) {
    return std::u16string(text, text + std::char_traits<char>::length(text));
}

int write_values(const char* key_name, const char* prefix, int count, const char* start_file) {
    if (start_file) {
        while (::access(start_file, F_OK) != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    HKEY key = nullptr;
    LSTATUS rc = RegCreateKeyExW(HKEY_LOCAL_MACHINE, wide(key_name).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                 nullptr, &key, nullptr);
    if (rc != ERROR_SUCCESS) {
        std::printf("create %d\n", static_cast<int>(rc));
        return 1;
    }
    for (int i = 0; i < count; ++i) {
        DWORD value = static_cast<DWORD>(i);
        std::u16string name = wide(prefix) + wide(std::to_string(i).c_str());
        rc = RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
        if (rc != ERROR_SUCCESS) {
            std::printf("set %d\n", static_cast<int>(rc));
            return 1;
        }
        krx::platform::registry_transaction transaction(HKEY_LOCAL_MACHINE);
        if ((rc = transaction.begin()) != ERROR_SUCCESS) {
            std::printf("begin %d\n", static_cast<int>(rc));
            return 1;
        }
        DWORD counter = 0, size = sizeof counter;
        rc = RegQueryValueExW(key, u"counter", nullptr, nullptr, reinterpret_cast<BYTE*>(&counter), &size);
        if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) {
            std::printf("query %d\n", static_cast<int>(rc));
            return 1;
        }
        ++counter;
        rc = RegSetValueExW(key, u"counter", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&counter), 4);
        if (rc == ERROR_SUCCESS)
            rc = transaction.commit();
        if (rc != ERROR_SUCCESS) {
            std::printf("counter %d\n", static_cast<int>(rc));
            return 1;
        }
    }
    RegCloseKey(key);
    return 0;
}

int die_in_transaction(const char* key_name) {
    krx::platform::registry_transaction transaction(HKEY_LOCAL_MACHINE);
    if (transaction.begin() != ERROR_SUCCESS)
        return 1;
    HKEY key = nullptr;
    std::u16string path = wide(key_name) + u"\\Inner";
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return 1;
    DWORD value = 7;
    if (RegSetValueExW(key, u"half", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4) != ERROR_SUCCESS)
        return 1;
    std::raise(SIGKILL);
    return 1;
}

int churn(const char* key_name, int rounds, const char* ready_file, char** names, int name_count) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, wide(key_name).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &key, nullptr) != ERROR_SUCCESS)
        return 1;
    for (int round = 0; round < rounds; ++round) {
        for (int i = 0; i < name_count; ++i) {
            std::u16string name = wide(names[i]);
            HKEY child = nullptr;
            if (RegCreateKeyExW(key, name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &child, nullptr) !=
                ERROR_SUCCESS)
                return 1;
            RegCloseKey(child);
            if (RegDeleteKeyW(key, name.c_str()) != ERROR_SUCCESS)
                return 1;
        }
        if (round == 0)
            std::fclose(std::fopen(ready_file, "w"));
    }
    HKEY final_key = nullptr;
    if (RegCreateKeyExW(key, u"zzzz-final", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &final_key, nullptr) !=
        ERROR_SUCCESS)
        return 1;
    RegCloseKey(final_key);
    RegCloseKey(key);
    return 0;
}

int report(const char* key_name) {
    auto line = [](const char* what, LSTATUS rc) { std::printf("%s %d\n", what, static_cast<int>(rc)); };
    HKEY key = nullptr;
    line("open", RegOpenKeyExW(HKEY_LOCAL_MACHINE, wide(key_name).c_str(), 0, KEY_READ, &key));
    DWORD value = 0, size = sizeof value;
    line("query", RegQueryValueExW(key, u"v", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size));
    std::printf("value %u\n", value);
    RegCloseKey(key);

    DWORD disposition = 0;
    line("create-existing", RegCreateKeyExW(HKEY_LOCAL_MACHINE, wide(key_name).c_str(), 0, nullptr, 0,
                                            KEY_ALL_ACCESS, nullptr, &key, &disposition));
    std::printf("disposition %u\n", disposition);
    line("set", RegSetValueExW(key, u"v", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4));
    line("delete-value", RegDeleteValueW(key, u"v"));
    RegCloseKey(key);
    HKEY created = nullptr;
    line("create-new", RegCreateKeyExW(HKEY_LOCAL_MACHINE, (wide(key_name) + u"\\New").c_str(), 0, nullptr, 0,
                                       KEY_ALL_ACCESS, nullptr, &created, nullptr));
    krx::platform::registry_transaction transaction(HKEY_LOCAL_MACHINE);
    line("transaction", transaction.begin());

    line("user-create", RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Own", 0, nullptr, 0, KEY_ALL_ACCESS,
                                        nullptr, &key, nullptr));
    line("user-set", RegSetValueExW(key, u"v", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4));
    RegCloseKey(key);
    std::printf("user-hive %s\n", krx::platform::user_hive_path().c_str());
    return 0;
}

int hold(const char* ready_file) {
    krx::platform::registry_transaction transaction(HKEY_LOCAL_MACHINE);
    if (transaction.begin() != ERROR_SUCCESS)
        return 1;
    std::fclose(std::fopen(ready_file, "w"));
    // The test releases the transaction by closing its end of our input, or by ending.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(limit - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return 1;
        pollfd input{0, POLLIN, 0};
        const int ready = ::poll(&input, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return 1;
        char byte;
        const ssize_t n = ::read(0, &byte, 1);
        if (n == 0)
            break;
        if (n < 0 && errno != EINTR)
            return 1;
    }
    return transaction.commit() == ERROR_SUCCESS ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "write" && (argc == 5 || argc == 6))
        return write_values(argv[2], argv[3], std::atoi(argv[4]), argc == 6 ? argv[5] : nullptr);
    if (mode == "die-in-transaction" && argc == 3)
        return die_in_transaction(argv[2]);
    if (mode == "churn" && argc >= 6)
        return churn(argv[2], std::atoi(argv[3]), argv[4], argv + 5, argc - 5);
    if (mode == "report" && argc == 3)
        return report(argv[2]);
    if (mode == "hold" && argc == 3)
        return hold(argv[2]);
    std::fprintf(stderr, "usage: registry_test_helper write|die-in-transaction|churn|report|hold ...\n");
    return 2;
}
