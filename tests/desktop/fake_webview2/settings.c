/* The browser's settings: each put is recorded. */
#include "fake_webview2.h"

/* Settings: each put is recorded as "setting NAME=0|1". */
#define BOOL_SETTING(Name)                                                                \
  static HRESULT STDMETHODCALLTYPE put_##Name(ICoreWebView2Settings* self, BOOL value) { \
    (void)self;                                                                           \
    log_text("setting " #Name "=%d", value ? 1 : 0);                                      \
    return S_OK;                                                                          \
  }
BOOL_SETTING(IsScriptEnabled)
BOOL_SETTING(IsWebMessageEnabled)
BOOL_SETTING(AreDefaultScriptDialogsEnabled)
BOOL_SETTING(IsStatusBarEnabled)
BOOL_SETTING(AreDevToolsEnabled)
BOOL_SETTING(AreDefaultContextMenusEnabled)
BOOL_SETTING(AreHostObjectsAllowed)
BOOL_SETTING(IsZoomControlEnabled)
BOOL_SETTING(IsBuiltInErrorPageEnabled)
BOOL_SETTING(AreBrowserAcceleratorKeysEnabled)
BOOL_SETTING(IsPasswordAutosaveEnabled)
BOOL_SETTING(IsGeneralAutofillEnabled)
BOOL_SETTING(IsPinchZoomEnabled)
BOOL_SETTING(IsSwipeNavigationEnabled)
BOOL_SETTING(IsReputationCheckingRequired)
BOOL_SETTING(IsNonClientRegionSupportEnabled)

void set_up_settings(void) {
  fill(&settings_table, sizeof settings_table);
  COUNTED_IUNKNOWN_OF(settings_table, settings);
#define SETTING_SLOT(Name) AS_SLOT(settings_table, put_##Name, put_##Name)
  SETTING_SLOT(IsScriptEnabled);
  SETTING_SLOT(IsWebMessageEnabled);
  SETTING_SLOT(AreDefaultScriptDialogsEnabled);
  SETTING_SLOT(IsStatusBarEnabled);
  SETTING_SLOT(AreDevToolsEnabled);
  SETTING_SLOT(AreDefaultContextMenusEnabled);
  SETTING_SLOT(AreHostObjectsAllowed);
  SETTING_SLOT(IsZoomControlEnabled);
  SETTING_SLOT(IsBuiltInErrorPageEnabled);
  SETTING_SLOT(AreBrowserAcceleratorKeysEnabled);
  SETTING_SLOT(IsPasswordAutosaveEnabled);
  SETTING_SLOT(IsGeneralAutofillEnabled);
  SETTING_SLOT(IsPinchZoomEnabled);
  SETTING_SLOT(IsSwipeNavigationEnabled);
  SETTING_SLOT(IsReputationCheckingRequired);
  SETTING_SLOT(IsNonClientRegionSupportEnabled);
}
