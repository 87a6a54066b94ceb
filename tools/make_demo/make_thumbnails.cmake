# make_thumbnails.cmake — the demo pictures' thumbnails, each made by its viewer as a
# thumbnail run of the environment would: cmake -DKAV=... -DFOLDER=... -P make_thumbnails.cmake
file(GLOB_RECURSE pictures ${FOLDER}/*.tif ${FOLDER}/*.gif ${FOLDER}/*.pcx ${FOLDER}/*.jpg)
foreach(picture ${pictures})
  execute_process(COMMAND ${KAV} view --thumb --headless ${picture} RESULT_VARIABLE result
                  OUTPUT_QUIET ERROR_QUIET)
  if(NOT result EQUAL 0)
    message(WARNING "no thumbnail for ${picture} (the viewer ended with ${result})")
  endif()
endforeach()
