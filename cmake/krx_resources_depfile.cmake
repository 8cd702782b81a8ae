# cmake -DDEPFILE=file -DOUTPUT=out -DINPUT=script -P krx_resources_depfile.cmake: adds the rule "out: script"
# to the dependency file that krxrc wrote for out.
file(APPEND ${DEPFILE} "${OUTPUT}: ${INPUT}\n")
