{
	if (alpha_beta_gamma == 1 || delta_epsilon == 2 || zeta_eta_theta == 3 || iota_kappa == 4) print
	if (alpha_beta_gamma == 1 && delta_epsilon == 2 && zeta_eta_theta == 3 && iota_kappa == 4) print
	printf "%s %s %s %s %s\n", alpha_beta_gamma, delta_epsilon, zeta_eta_theta, iota_kappa, lambda_mu
	print "a very long string literal that does not fit on one line at all, not even close to it"
	x = 1; y = 2; z = 3; alpha_beta_gamma = delta_epsilon + zeta_eta_theta; w = 44444444444444444444
	if (u == v && w == x) print
}
