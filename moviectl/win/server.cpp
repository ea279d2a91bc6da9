// The DLL's COM server: the class factory, the entry points a host finds by name, and per-user
// registration (nothing outside the user's own hive is touched).
#include "moviectl/win/control.h"

namespace moviectl {

namespace {

// One static factory serves every request; AddRef and Release move g_locks instead of a count of
// their own, so each reference handed out keeps DllCanUnloadNow at S_FALSE until it is released.
// The fixed return values are not reference counts.
class ClassFactory : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IClassFactory) {
      *out = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override {
    ++g_locks;
    return 2;
  }
  ULONG STDMETHODCALLTYPE Release() override {
    --g_locks;
    return 1;
  }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // Aggregation is refused: the control cannot act as the inner part of an outer object.
    if (outer) return CLASS_E_NOAGGREGATION;
    return guardedCall([&] {
      auto* c = new MovieControl();
      // The caller's pointer comes only from this QueryInterface; the Release after it gives up
      // the local pointer whether or not the interface was found.
      HRESULT hr = c->QueryInterface(iid, out);
      c->Release();
      return hr;
    });
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    lock ? ++g_locks : --g_locks;
    return S_OK;
  }
};

ClassFactory g_factory;

std::wstring clsidKey() {
  // A braced GUID string is 38 characters plus its terminator, so 64 leaves room.
  wchar_t guid[64];
  StringFromGUID2(kClsid, guid, 64);
  // HKCU\Software\Classes\CLSID is the per-user part of HKEY_CLASSES_ROOT, so COM finds the class
  // for this user only.
  return std::wstring(L"Software\\Classes\\CLSID\\") + guid;
}

}  // namespace

}  // namespace moviectl

using namespace moviectl;

extern "C" BOOL WINAPI DllMain(HINSTANCE inst, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    // The module handle is kept for the DLL path written at registration and for the window class.
    g_module = inst;
    DisableThreadLibraryCalls(inst);
  }
  return TRUE;
}

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (clsid != kClsid) return CLASS_E_CLASSNOTAVAILABLE;
  // QueryInterface on the factory adds to g_locks, which the caller's Release takes back.
  return g_factory.QueryInterface(iid, out);
}

extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow() { return g_objects == 0 && g_locks == 0 ? S_OK : S_FALSE; }

// Registration is per user only: nothing outside the user's own hive is touched.
extern "C" HRESULT STDAPICALLTYPE DllRegisterServer() {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(g_module, path, MAX_PATH);
  // A result of MAX_PATH means the path was cut short; a partial path is never registered.
  if (n == 0 || n >= MAX_PATH) return SELFREG_E_CLASS;
  std::wstring key = clsidKey() + L"\\InprocServer32";
  HKEY k;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr) != ERROR_SUCCESS)
    return SELFREG_E_CLASS;
  const wchar_t model[] = L"Apartment";
  // GetModuleFileNameW's count leaves out the terminator, so n + 1 characters store the full path
  // as the key's default value.
  LONG r1 = RegSetValueExW(k, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path), (n + 1) * sizeof(wchar_t));
  // sizeof includes the terminator: 10 wide characters, 20 bytes.
  LONG r2 = RegSetValueExW(k, L"ThreadingModel", 0, REG_SZ, reinterpret_cast<const BYTE*>(model), sizeof model);
  RegCloseKey(k);
  return r1 == ERROR_SUCCESS && r2 == ERROR_SUCCESS ? S_OK : SELFREG_E_CLASS;
}

extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer() {
  LONG r = RegDeleteTreeW(HKEY_CURRENT_USER, clsidKey().c_str());
  // A key that is already gone counts as success, so unregistering twice succeeds.
  return r == ERROR_SUCCESS || r == ERROR_FILE_NOT_FOUND ? S_OK : SELFREG_E_CLASS;
}
