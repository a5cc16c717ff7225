# Copies FROM to TO unless TO exists already: a default that the user's own
# file, once there, replaces for good.
if(NOT EXISTS "${TO}")
  get_filename_component(to_dir "${TO}" DIRECTORY)
  file(MAKE_DIRECTORY "${to_dir}")
  file(COPY_FILE "${FROM}" "${TO}")
endif()
