# The import views' tests; included by a tests folder that already builds with the app's libraries.
folvia_add_test(NAME import_ui_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ImportHistoryViewTest.cpp
  LIBS folvia_import_ui folvia_app)
