# the script is named by the next argument
