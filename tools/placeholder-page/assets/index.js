// Stands in for the built page until the interface is built: shows that the script ran.
document.querySelector(".placeholder").textContent += " : interface en cours de construction";
