# Runs the front-end build: the type check, then Vite into OUT_DIR.
#   cmake -DNODE=<node> -DFRONTEND=<frontend folder> -DOUT_DIR=<folder> -P build_frontend.cmake

if(NOT EXISTS "${FRONTEND}/node_modules/vite/bin/vite.js"
   OR NOT EXISTS "${FRONTEND}/node_modules/typescript/bin/tsc")
  message(FATAL_ERROR "The front end's packages are missing from ${FRONTEND}/node_modules: run scripts/bootstrap")
endif()
if(NOT NODE)
  message(FATAL_ERROR "Node.js was not found when the build was configured: run scripts/bootstrap, then configure again")
endif()

execute_process(
  COMMAND "${NODE}" node_modules/typescript/bin/tsc --noEmit -p .
  WORKING_DIRECTORY "${FRONTEND}"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "The front end's type check failed")
endif()

execute_process(
  COMMAND "${NODE}" node_modules/vite/bin/vite.js build --outDir "${OUT_DIR}" --emptyOutDir --logLevel warn
  WORKING_DIRECTORY "${FRONTEND}"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "The front-end build failed")
endif()
