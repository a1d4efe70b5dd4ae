# Runs at build time (cmake -P): builds the page in UI_DIR with npm, then touches STAMP.
if(NOT EXISTS "${UI_DIR}/node_modules")
  message(FATAL_ERROR
    "${UI_DIR}/node_modules is missing, so the page cannot be built. "
    "Run `make build` (it runs npm ci first) or `cd ui && npm ci`.")
endif()
# The account view's console link is a build setting of the page.
if(CONSOLE_URL)
  set(ENV{VITE_CONSOLE_URL} "${CONSOLE_URL}")
endif()
execute_process(COMMAND npm run build WORKING_DIRECTORY "${UI_DIR}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "building the page (npm run build in ${UI_DIR}) failed: ${status}")
endif()
file(TOUCH "${STAMP}")
