# The release's MSI: installed, run, upgraded and uninstalled under Wine; and its signing.
if(WIN32 AND KITE_HAVE_WINDOWS_DESKTOP)
  add_test(NAME package_windows_msi
           COMMAND ${CMAKE_CURRENT_LIST_DIR}/package_msi_windows.sh ${CMAKE_SOURCE_DIR}/tools/wine-run.sh
                   ${KITE_WINE_PREFIX} ${KITE_PACKAGE_MSI} ${KITE_PACKAGE_WXS})
  set_tests_properties(package_windows_msi PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 180
                       ENVIRONMENT KITE_CATALOGUE_TOGGLES=${KITE_CATALOGUE_TABLE})
  # Reads and writes files only; no Wine.
  add_test(NAME package_windows_signature
           COMMAND ${CMAKE_CURRENT_LIST_DIR}/package_signature.sh ${KITE_PACKAGE_STAGE} $<TARGET_FILE:kite>
                   ${KITE_WEBVIEW2_LOADER} ${KITE_PACKAGE_WXS})
  set_tests_properties(package_windows_signature PROPERTIES TIMEOUT 120)
endif()
