# Reports the size of the DOS image after the link. The link itself fails
# when the program and its stack do not fit in one segment (dos.ld).
file(SIZE ${IMAGE} size)
get_filename_component(name ${IMAGE} NAME)
message(STATUS "${name}: ${size} bytes")
