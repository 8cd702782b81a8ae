// The program's entry into the core: the class object of the object service and the start-up sequence.
#include <ryn/server.h>

#include <ryn/object_service.h>
#include <ryn/records.h>

#include <foundation/com/error.h>
#include <win/atlfactory.h>
#include <win/format.h>
#include <win/objbase.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>

using krx::com::com_ptr;

namespace ryn {

namespace {

std::mutex g_registration_lock;
// The cookie from CoRegisterClassObject; zero means that nothing is registered.
DWORD g_registration = 0;

} // namespace

// A repeated call returns S_OK without registering again. The cookie is stored only when both the
// registration and the resume have succeeded.
HRESULT register_class_objects() {
    std::lock_guard guard(g_registration_lock);
    if (g_registration)
        return S_OK;
    com_ptr<IUnknown> factory;
    HRESULT hr = krx::com::class_object_of<CObjectService>(IID_IUnknown, factory.put_void());
    if (FAILED(hr))
        return hr;
    DWORD cookie = 0;
    // Suspended, so that no client's activation comes in before CoResumeClassObject.
    hr = CoRegisterClassObject(CLSID_ObjectService, factory.get(), CLSCTX_LOCAL_SERVER,
                               REGCLS_MULTIPLEUSE | REGCLS_SUSPENDED, &cookie);
    if (FAILED(hr))
        return hr;
    hr = CoResumeClassObject();
    if (FAILED(hr)) {
        // Without this the class would stay registered with its cookie lost, and the next call
        // would register it a second time.
        CoRevokeClassObject(cookie);
        return hr;
    }
    g_registration = cookie;
    return S_OK;
}

void revoke_class_objects() {
    std::lock_guard guard(g_registration_lock);
    if (g_registration)
        CoRevokeClassObject(g_registration);
    g_registration = 0;
}

void shut_down() {
    if (CObjectService* object = CObjectService::instance())
        object->shut_down();
}

// Either returns with the service started or reports the failure and ends the process with exit
// code 3; no exception leaves it.
void run_startup_sequence() {
    std::u16string failure;
    try {
        // The singleton: the object made here is the one every client gets.
        com_ptr<IObjectService> service;
        com::check(CoCreateInstance(CLSID_ObjectService, nullptr, CLSCTX_ALL, IID_IObjectService,
                                    service.put_void()));
        // The interface pointer above keeps the object alive while start_up is called on the class
        // itself.
        CObjectService* object = CObjectService::instance();
        if (!object)
            throw not_expected();
        object->start_up();
        return;
    } catch (const error& e) {
        WCHAR text[261];
        e.describe(text, 261);
        failure = text;
    } catch (const std::bad_alloc&) {
        failure = u"Not enough memory resources are available to complete this operation.";
    } catch (...) {
        failure = u"Catastrophic failure";
    }
    report_error(krx::platform::format(u"RYN read state failed! '%s'", failure.c_str()));
    // _Exit runs no destructors or exit handlers and need not flush stdio, so buffered output is
    // pushed out first.
    std::fflush(stdout);
    std::_Exit(3);
}

} // namespace ryn
