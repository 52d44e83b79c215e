// The completion and event handlers the program hands to the WebView2 runtime: COM objects with real
// reference counts that answer QueryInterface for IUnknown and their own interface id, and call a
// function with the Invoke arguments (borrowed, valid only during the call).
#pragma once

#include <atomic>
#include <functional>
#include <utility>

#include "platform/win32/webview2_api.h"

namespace corvane::platform::win32::webview2 {

template <class Interface, const GUID& Iid, class... Args>
class Handler final : public Interface {
public:
    using Body = std::function<HRESULT(Args...)>;
    // A new handler with one reference, which the caller releases once it has handed it over.
    static Handler* make(Body body) { return new Handler(std::move(body)); }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, Iid)) {
            *out = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++count_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --count_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
        // Nothing may be thrown across the runtime's call.
        try {
            return body_ ? body_(args...) : S_OK;
        } catch (...) {
            return E_UNEXPECTED;
        }
    }

private:
    explicit Handler(Body body) : body_(std::move(body)) {}
    std::atomic<ULONG> count_{1};
    Body body_;
};

using EnvironmentCompleted = Handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                     kIidEnvironmentCompleted, HRESULT, ICoreWebView2Environment*>;
using ControllerCompleted = Handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, kIidControllerCompleted,
                                    HRESULT, ICoreWebView2Controller*>;
using NavigationStarting = Handler<ICoreWebView2NavigationStartingEventHandler, kIidNavigationStarting, ICoreWebView2*,
                                   ICoreWebView2NavigationStartingEventArgs*>;
using WebResourceRequested = Handler<ICoreWebView2WebResourceRequestedEventHandler, kIidWebResourceRequested,
                                     ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs*>;
using ProcessFailed = Handler<ICoreWebView2ProcessFailedEventHandler, kIidProcessFailed, ICoreWebView2*,
                              ICoreWebView2ProcessFailedEventArgs*>;
using NewWindowRequested = Handler<ICoreWebView2NewWindowRequestedEventHandler, kIidNewWindowRequested, ICoreWebView2*,
                                   ICoreWebView2NewWindowRequestedEventArgs*>;

}  // namespace corvane::platform::win32::webview2
