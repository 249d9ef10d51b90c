{ print $1; print NF }
