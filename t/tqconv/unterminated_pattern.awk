$1 ~ /abc
