{ print NF, $1 }
